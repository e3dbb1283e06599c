// The document: construction, the signals container, adding, removing and
// renaming signals, rows, messages and title.
#include "tracepad/doc.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/files.h"
#include "platform/text.h"
#include "tracecore/typebuilders.h"
#include "tracepad/provider.h"
#include "tracepad/queries.h"
#include "tracepad/undo.h"

namespace tpad {

using tracecore::KTypeInfo;

// Holds the document's signal records, the indexes that find them by name, the rows that show them
// and the items attached to them. A signal enters through AddSignal or AddSignals, is registered
// under its id and both name indexes, and gets elements built from its type; it leaves through
// DropSignals, which also clears its items, row and names. signals_ owns one reference to each
// record it holds. Code that changes a name or path must take the old name out of the indexes
// first. The host learns of changes through the hints sent after them.
std::filesystem::path IDocHost::TempFolder() { return plat::TempDirectory(); }

// ---- names ------------------------------------------------------------------

namespace {

// The cast matters: std::isalnum is undefined for a negative char, which a byte above 127 can be.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// End of an identifier at p: a word, or an extended identifier (two or more
// backslash-delimited runs, or one with at least one character inside).
size_t MatchIdent(const std::string& s, size_t p) {
    if (p >= s.size()) return std::string::npos;
    if (IsWordChar(s[p])) {
        while (p < s.size() && IsWordChar(s[p])) ++p;
        return p;
    }
    if (s[p] != '\\') return std::string::npos;
    size_t q = p;
    int runs = 0;
    size_t firstEnd = std::string::npos;
    while (q < s.size() && s[q] == '\\') {
        size_t close = s.find('\\', q + 1);
        if (close == std::string::npos) break;
        if (runs == 0) firstEnd = close + 1;
        ++runs;
        q = close + 1;
    }
    if (runs >= 2) return q;
    // A single run needs a character between its backslashes: two backslashes alone give firstEnd
    // = p + 2 and are refused.
    if (runs == 1 && firstEnd > p + 2) return firstEnd;
    return std::string::npos;
}

}  // namespace

// Splits a full name into path, name and suffix and drops a leading slash. "/top/u1/v(3)" gives
// "top/u1/", "v" and "(3)". When no identifier is found all three parts stay empty, so callers
// test name.empty().
KSignalName SplitSignalName(const std::string& fullName) {
    KSignalName out;
    if (fullName.empty()) return out;
    size_t start = fullName[0] == '/' ? 1 : 0;
    std::vector<size_t> pathEnds{start};
    size_t p = start;
    for (;;) {
        size_t e = MatchIdent(fullName, p);
        if (e == std::string::npos || e >= fullName.size() || fullName[e] != '/') break;
        p = e + 1;
        pathEnds.push_back(p);
    }
    // Goes back from the last slash until an identifier follows. For "top/" nothing follows the
    // slash, so the name is "top" and the slash becomes the suffix.
    for (auto it = pathEnds.rbegin(); it != pathEnds.rend(); ++it) {
        size_t e = MatchIdent(fullName, *it);
        if (e == std::string::npos) continue;
        out.path = fullName.substr(start, *it - start);
        out.name = fullName.substr(*it, e - *it);
        out.suffix = fullName.substr(e);
        return out;
    }
    return out;
}

// ---- construction -----------------------------------------------------------

KDoc::KDoc(IDocHost* host)
    : host_(host ? host : &defaultHost_),
      rootSignal_(KSignalRecord::Create()),
      valuePool_(NewValuePool()),
      selection_(*this) {
    // The root record is kept outside signals_ and answers to id -1, so loops over signals_ do not
    // meet it, while code that takes ids from callers has to exclude it.
    rootSignal_->id = -1;
    // The document starts in overwrite mode.
    ToggleInsertMode();
}

// The order matters. The selection refers to items and is cleared before they are destroyed, and
// the records are released before the value pool is deleted. Errors from removing temporary files
// are ignored.
KDoc::~KDoc() {
    if (resultsStream_) resultsStream_->Release();
    ReleaseLoadedStream();
    ClearHistory();
    selection_.Clear();
    items_.clear();
    rows_.clear();
    for (auto& [id, r] : signals_) r->Release();
    signals_.clear();
    rowManagers_.clear();
    rootSignal_->Release();
    DeleteValuePool(valuePool_);
    std::error_code ec;
    for (const std::string& f : tempFiles_) std::filesystem::remove(f, ec);
    for (plat::TemporaryEntry* e : tempEntries_) plat::UntrackTemporary(e);
}

// The name is kept twice: in tempFiles_ for removal by the destructor, and as an entry of the
// platform's tracking, which the destructor ends after the removal.
void KDoc::KeepTempFile(const std::string& name) {
    tempFiles_.push_back(name);
    tempEntries_.push_back(plat::TrackTemporary(name));
}

std::string KDoc::NewTempFileName() {
    auto made = plat::CreateTempFile(host_->TempFolder(), "wfv", ".tmp");
    // When no file can be made the name is still unique to this process.
    std::string name =
        made ? made->string()
             : (host_->TempFolder() / fmt::format("wfv{}_{}.tmp", ::getpid(), tempFiles_.size())).string();
    KeepTempFile(name);
    return name;
}

// ---- container --------------------------------------------------------------

KSignalRecord* KDoc::GetSignal(int id) {
    // Returns the root for -1 and null for an unknown id. The pointer is borrowed and carries no
    // reference for the caller.
    if (id == -1) return rootSignal_;
    auto it = signals_.find(id);
    return it == signals_.end() ? nullptr : it->second;
}

std::vector<int> KDoc::AllSignalIds() {
    std::vector<int> ids;
    ids.reserve(signals_.size());
    for (auto& [id, r] : signals_) ids.push_back(id);
    return ids;
}

std::string KDoc::GetSignalValueText(int id, const KValueBuffer& value) {
    return types_.ValueToText(value, GetSignal(id));
}

// An exact match wins over one without regard to case, so clk and CLK can both be found by their
// own spelling. Returns 0 when there is none, which is why 0 is not used as a signal's id.
int KDoc::FindSignal(const std::string& fullName) const {
    auto it = namesIndex_.find(fullName);
    if (it != namesIndex_.end()) return it->second;
    auto up = upperNamesIndex_.find(plat::ToUpperAscii(fullName));
    return up == upperNamesIndex_.end() ? 0 : up->second;
}

// Appends the signal itself, then everything below it, then its ancestors from the nearest up. The
// guard ends the climb should the parent links ever form a ring.
void KDoc::GetRelatedSignals(int id, std::vector<int>& out) {
    KSignalRecord* r = GetSignal(id);
    if (!r) return;
    std::function<void(KSignalRecord*)> down = [&](KSignalRecord* x) {
        out.push_back(x->id);
        for (KSignalRecord* e : x->elements) down(e);
    };
    down(r);
    for (int p = r->parentId, guard = 0; p != 0 && guard < 1024; ++guard) {
        KSignalRecord* pr = GetSignal(p);
        if (!pr) break;
        out.push_back(p);
        p = pr->parentId;
    }
}

std::string KDoc::GetSignalFullName(int id) const {
    auto it = signals_.find(id);
    return it == signals_.end() ? std::string() : it->second->FullName(paths_);
}

// Path and name without the suffix: the top-level signal top/u1/v(3) gives "top/u1/v".
std::string KDoc::GetSignalQualifiedName(int id) const {
    auto it = signals_.find(id);
    if (it == signals_.end()) return {};
    return GetSignalPath(id) + it->second->name;
}

std::string KDoc::GetSignalPath(int id) const {
    auto it = signals_.find(id);
    if (it == signals_.end() || it->second->pathIndex == 0) return {};
    auto p = paths_.find(it->second->pathIndex);
    return p == paths_.end() ? std::string() : p->second;
}

// Equal paths share one index, so records can be moved or compared by number. Index 0 stands for
// no path and is never stored in paths_.
int KDoc::GetPathIndex(const std::string& path) {
    if (path.empty()) return 0;
    for (auto& [index, text] : paths_)
        if (text == path) return index;
    paths_[nextPathIndex_] = path;
    return nextPathIndex_++;
}

// Declared means a top-level signal that is no virtual bus, or a direct element of a virtual bus.
// Elements of arrays and records are parts of a declaration, not declarations.
bool KDoc::IsDeclaredSignal(int id) {
    KSignalRecord* r = GetSignal(id);
    if (!r) return false;
    if (r->parentId == 0) return !r->IsVirtualBus();
    KSignalRecord* p = GetSignal(r->parentId);
    return p && p->IsVirtualBus();
}

std::string KDoc::GetDeclarationText(int id) {
    KSignalRecord* r = GetSignal(id);
    // An element is described by the composite it belongs to, so the search climbs to the nearest
    // declared signal. When it runs out of parents without finding one, only a virtual bus is
    // left.
    for (int guard = 0; r && !IsDeclaredSignal(r->id) && guard < 1024; ++guard)
        r = r->parentId ? GetSignal(r->parentId) : nullptr;
    if (!r) return "Virtual Bus";
    std::string type = r->GetTypeName(types_);
    std::string name = r->name + r->suffix;
    static const char* kPort[] = {"", "in", "out", "inout", "buffer", "linkage"};
    switch (r->mode) {
    case 0: return name;
    case 1:
    case 2:
    case 3:
    case 4:
    // The mode indexes kPort: mode 1 gives "port ( clk : in T)" for a signal clk of type T, mode 3
    // the same with inout.
    case 5: return "port ( " + name + " : " + kPort[r->mode] + " " + type + ")";
    case 6: return "signal " + name + " : " + type;
    case 7: return "variable " + name + " : " + type;
    default: return "";
    }
}

std::string KDoc::GetSignalTypeInfo(int id) {
    KSignalRecord* r = GetSignal(id);
    const KTypeInfo* t = r ? types_.GetTypeInfo(r->typeId) : nullptr;
    return r && r->typeId != 0 && t ? t->GetTypeInfoString() : std::string();
}

int KDoc::GetSignalShape(int id) {
    KSignalRecord* r = GetSignal(id);
    if (!r) return 0;
    if (r->shape != 0) return r->shape;
    // A signal without a shape of its own gets 3 when its type allows the logic shape and 2
    // otherwise, so for a known signal the result is never 0.
    return types_.IsShapeAllowed(r->typeId, KTypesManager::kShapeLogic) ? 3 : 2;
}

// Keeps rows_ and the records' row fields in step: row is the index in rows_, or -1 without a row.
// The old rows are cleared first, so a signal missing from the new list does not keep a stale
// number.
void KDoc::SetRowOrder(const std::vector<int>& rows) {
    for (int id : rows_)
        if (KSignalRecord* r = GetSignal(id)) r->row = -1;
    rows_.clear();
    for (int id : rows) {
        KSignalRecord* r = GetSignal(id);
        // Rows name signals the document holds.
        if (!r || id == -1) continue;
        r->row = int(rows_.size());
        rows_.push_back(id);
    }
}

void KDoc::ShowTopLevelRows() {
    std::vector<int> rows;
    for (auto& [id, r] : signals_)
        if (r->parentId == 0) rows.push_back(id);
    SetRowOrder(rows);
}

KSignalRecord* KDoc::GetSignalAtRow(int row) {
    if (row < 0 || size_t(row) >= rows_.size()) return nullptr;
    return GetSignal(rows_[size_t(row)]);
}

// Appends the rows from the top left signal down to the bottom right one, both included. Nothing
// is added when the first has no row; when the second is not at or below the first, the rest of
// the rows are taken.
void KDoc::GetRowsBetween(const KWVFRect& rect, std::vector<int>& out) {
    auto first = std::find(rows_.begin(), rows_.end(), rect.topLeft.signal);
    for (auto it = first; it != rows_.end(); ++it) {
        out.push_back(*it);
        if (*it == rect.bottomRight.signal) break;
    }
}

int64_t KDoc::GetEndTime() {
    int64_t end = 0;
    for (auto& [id, r] : signals_) end = std::max(end, r->GetEndTime().time);
    return end;
}

// Looks for something to snap to in a window around time: for 100 with width 10 that is 95 to 105.
// A window that begins before 0 gives 0, then the simulator's current time is tried, then an event
// of the signal, and otherwise time comes back unchanged.
int64_t KDoc::SnapTime(int64_t time, int64_t width, int id, bool* snapped) {
    int64_t from = time - width / 2;
    int64_t to = from + width;
    if (from < 0) {
        if (snapped) *snapped = true;
        return 0;
    }
    if (id == 0 || id == -1) {
        if (snapped) *snapped = false;
        return time;
    }
    if (IsSimulatorReady()) {
        int64_t now = GetSimulatorTime().time;
        if (now >= from && now <= to) {
            if (snapped) *snapped = true;
            return now;
        }
    }
    KEventsNavigator nav(this);
    nav.signals = {id};
    nav.time = from;
    nav.window = width;
    int64_t found;
    int signal;
    // An event exactly at the window's start counts too.
    nav.time = from - 1;
    // The search has no upper limit that this code relies on, so an event behind the window is
    // turned down here.
    if (nav.FindNextEvent(found, signal) && found <= to) {
        if (snapped) *snapped = true;
        return found;
    }
    if (snapped) *snapped = false;
    return time;
}

void KDoc::ReleaseLoadedStream() {
    if (loadedStream_) loadedStream_->Release();
    // Cleared so that a second call, such as the destructor's, does not release the stream again.
    loadedStream_ = nullptr;
}

bool KDoc::HasComparisonSignal(int handle) {
    if (!loadedStream_) return false;
    char kind;
    int number, mode;
    std::string name;
    int64_t t;
    if (!loadedStream_->GetSignalInfo(handle, kind, number, name, mode, t)) return false;
    return FindSignal(GetComparisonName(name)) != 0;
}

bool KDoc::IsSimulatorReady() { return simulator_ && simulator_->IsReady(); }
KTimeStamp KDoc::GetSimulatorTime() { return simulator_ ? simulator_->GetTime() : KTimeStamp{}; }

// Reads the whole value in one call, then replaces the parts that can be read through a handle.
// The bytes must be exactly as many as the leaves need together, because they are cut up by the
// leaves' sizes.
bool KDoc::ReadSimulatorValue(int id, KValueBuffer& out) {
    KSignalRecord* r = GetSignal(id);
    if (!r || r->typeId == 0 || !simulator_) return false;
    std::vector<KSignalRecord*> leaves = r->HasElements() ? ScalarElements(r) : std::vector<KSignalRecord*>{r};
    int total = 0;
    std::vector<int> sizes;
    for (KSignalRecord* l : leaves) {
        sizes.push_back(l->GetValueSize());
        total += l->GetValueSize();
    }
    std::vector<uint8_t> bytes;
    if (!simulator_->ReadValue(GetSignalFullName(id), bytes) || int(bytes.size()) != total) return false;
    if (!r->HasElements()) {
        std::vector<uint8_t> h;
        const KTypeInfo* t = types_.GetTypeInfo(r->typeId);
        if (r->simHandle != -1 && simulator_->ReadHandleValue(r->simHandle, h) && t &&
            int(h.size()) == t->GetSimpleSize())
            bytes = h;
        out.SetInline(bytes.data(), int(std::min<size_t>(bytes.size(), 8)));
        return true;
    }
    out.InitComposite(sizes, valuePool_);
    int off = 0;
    // off runs along the joined bytes: leaves of 1, 1 and 4 bytes start at 0, 1 and 2. A handle's
    // value is used only when its size is that of the leaf, so it cannot write over the
    // neighbours.
    for (size_t i = 0; i < leaves.size(); ++i) {
        std::vector<uint8_t> h;
        if (leaves[i]->simHandle != -1 && simulator_->ReadHandleValue(leaves[i]->simHandle, h) &&
            int(h.size()) == sizes[i])
            std::memcpy(bytes.data() + off, h.data(), h.size());
        out.SetElement(bytes.data() + off, int(i));
        off += sizes[i];
    }
    return true;
}

// ---- registering and adding -------------------------------------------------

int KDoc::RegisterSignal(KSignalRecord* record, KSignalRecord* parent) {
    // An id of 0 asks for a new one; a record that has an id keeps it. No reference is added, so
    // signals_ takes over the one the caller holds, and a different record under the same id is
    // released.
    if (record->id == 0) record->id = nextSignalId_++;
    record->parentId = parent ? parent->id : 0;
    auto it = signals_.find(record->id);
    if (it != signals_.end() && it->second != record) {
        it->second->Release();
        it->second = record;
    } else if (it == signals_.end()) {
        signals_[record->id] = record;
    }
    std::string full = record->FullName(paths_);
    namesIndex_[full] = record->id;
    upperNamesIndex_[plat::ToUpperAscii(full)] = record->id;
    // The record is appended without a check, so a caller must not register it twice with the same
    // parent.
    if (parent) parent->elements.push_back(record);
    return record->id;
}

void KDoc::SplitIntoRecord(KSignalRecord* record, const std::string& text) {
    KSignalName n = SplitSignalName(text);
    record->name = n.name;
    record->nameOffset = 0;
    record->suffix = n.suffix;
    record->pathIndex = GetPathIndex(n.path);
}

std::string KDoc::ElementFullName(KSignalRecord* parent, const std::string& ownPart) {
    // The fields of a virtual bus carry the full names of its signals, so only the leading dot is
    // dropped: ".top/clk" gives "top/clk". For other parents the part is appended: "top/r" and
    // ".a" give "top/r.a".
    if (parent->IsVirtualBus()) return ownPart.size() > 1 ? ownPart.substr(1) : ownPart;
    return parent->FullName(paths_) + ownPart;
}

// Gathers all records below record by full name, each with an extra reference, so that they
// survive being dropped from the document. It has to run before the elements are cleared.
// BuildElements releases what it uses; the caller must release the rest.
void KDoc::CollectReusable(KSignalRecord* record, std::map<std::string, KSignalRecord*>& reuse, int depth) {
    if (depth > 256) return;
    for (KSignalRecord* e : record->elements) {
        e->AddRef();
        auto [it, added] = reuse.emplace(e->FullName(paths_), e);
        if (!added) e->Release();
        CollectReusable(e, reuse, depth + 1);
    }
}

// Takes an item out of the container, the selection and its row manager, and hands it to the
// caller, who then owns it. Must run while the item's signal is still registered, as the row
// manager needs its record.
std::unique_ptr<KItemUI> KDoc::DetachItem(int key) {
    auto it = items_.find(key);
    if (it == items_.end()) return nullptr;
    std::unique_ptr<KItemUI> item = std::move(it->second);
    items_.erase(it);
    selection_.RemoveItem(item.get());
    int s = item->GetPosition().signal;
    if (KSignalRecord* r = GetSignal(s)) GetRowManager(s).RemoveItem(*this, *item, *r);
    return item;
}

// Creates the elements a type asks for and descends into each. For each part it adopts a top-level
// signal of that name, else clones a record from reuse, else makes a new one. The record must be
// registered before, since its elements store its id.
void KDoc::BuildElements(KSignalRecord* record, std::map<std::string, KSignalRecord*>& reuse, KAddedSignals* batch,
                         std::vector<int>* created, int depth) {
    const KTypeInfo* t = types_.GetTypeInfo(record->typeId);
    if (!t || depth > 64) return;
    struct Part {
        std::string own;
        std::string typeText;
    };
    std::vector<Part> parts;
    if (t->GetKind() == KTypeInfo::Array) {
        int dims = t->GetNbOfDimensions();
        // Arrays larger than a document can show are not split.
        if (t->GetNbOfElements() > (1 << 20) || dims < 1) return;
        std::string elementText = t->GetArrayElementTypeInfo();
        std::vector<std::pair<int, int>> ranges;
        for (int d = 0; d < dims; ++d) {
            int l = 0, r = 0;
            KTypeInfo::EDirection dir = KTypeInfo::To;
            t->GetArrayDimensionRanges(d, &l, &r, &dir);
            ranges.emplace_back(l, r);
        }
        // Walks the dimensions from the outermost in, each from its left to its right bound.
        // Ranges (1 downto 0) and (0 to 1) give (1,0), (1,1), (0,0) and (0,1).
        std::function<void(int, std::string)> walk = [&](int d, std::string prefix) {
            auto [l, r] = ranges[size_t(d)];
            int step = l <= r ? 1 : -1;
            // The loop ends after handling r instead of testing i before it, and i is 64 bits
            // wide, so a bound at the limit of int does not overflow.
            for (int64_t i = l;; i += step) {
                std::string text = prefix.empty() ? fmt::format("{}", i) : prefix + "," + fmt::format("{}", i);
                if (d + 1 == dims)
                    parts.push_back({"(" + text + ")", elementText});
                else
                    walk(d + 1, text);
                if (i == r) break;
            }
        };
        walk(0, "");
    } else if (t->GetKind() == KTypeInfo::Record) {
        for (int f = 0; f < t->GetNbOfFields(); ++f)
            parts.push_back({"." + t->GetFieldName(f), t->GetFieldTypeInfo(f)});
    }
    std::string parentPart = record->name + record->suffix;
    for (const Part& part : parts) {
        std::string full = ElementFullName(record, part.own);
        int existing = FindSignal(full);
        KSignalRecord* ex = existing ? GetSignal(existing) : nullptr;
        if (ex && ex != record && ex->parentId == 0 && IsDeclaredSignal(existing)) {
            // An existing top-level signal becomes the element.
            ex->pathIndex = record->pathIndex;
            ex->mode = record->mode;
            // To the host the signal disappears from the top level, so it gets the hint that
            // removals send. The record keeps its id and its own elements, hence no descent into
            // it.
            Hint(6, {existing});
            clearUndoAfterCommit_ = true;
            RegisterSignal(ex, record);
            if (batch) batch->ids.push_back(existing);
            if (created) created->push_back(existing);
            continue;
        }
        KSignalRecord* e;
        auto re = reuse.find(full);
        if (re != reuse.end()) {
            // The clone carries over the settings of the old element, but with id 0 it gets a new
            // id when registered. The entry leaves reuse along with its reference, so the caller's
            // clean-up does not release it twice.
            e = re->second->Clone();
            e->id = 0;
            re->second->Release();
            reuse.erase(re);
        } else {
            e = KSignalRecord::Create();
        }
        SetSignalType(e, types_.RegisterType(part.typeText));
        if (record->IsVirtualBus()) {
            SplitIntoRecord(e, full);
        } else {
            e->name = parentPart + part.own;
            // Marks where the element's own part begins: parent "v" and part "(3)" give the name
            // "v(3)" with offset 1. RenameSignal uses it to put a new parent name in front.
            e->nameOffset = int16_t(std::min<size_t>(parentPart.size(), 0x7FFF));
            e->suffix.clear();
            e->pathIndex = record->pathIndex;
        }
        e->mode = record->mode;
        RegisterSignal(e, record);
        if (batch) batch->ids.push_back(e->id);
        if (created) created->push_back(e->id);
        BuildElements(e, reuse, batch, created, depth + 1);
    }
}

bool KDoc::SetSignalType(KSignalRecord* record, int typeId) {
    // A shape the new type does not allow falls back to 0, the default by type, before the type is
    // set.
    if (!types_.IsShapeAllowed(typeId, record->shape)) record->shape = 0;
    return record->SetType(types_, typeId);
}

std::unique_ptr<KAddedSignals> KDoc::BeginAddSignals() { return std::make_unique<KAddedSignals>(); }

// Creates a top-level signal with its elements and adds their ids to batch. Returns null when the
// name holds no identifier or is taken. The host hears nothing until EndAddSignals is called with
// the batch.
KSignalRecord* KDoc::AddSignal(const KSignalDescription& d, KAddedSignals& batch) {
    KSignalRecord* r = KSignalRecord::Create();
    r->id = nextSignalId_++;
    KSignalName n = SplitSignalName(d.fullName);
    if (n.name.empty()) {
        r->Release();
        return nullptr;
    }
    r->name = n.name;
    r->suffix = n.suffix;
    r->pathIndex = GetPathIndex(n.path);
    for (auto& [id, other] : signals_) {
        if (other->parentId != 0) continue;
        if (other->MatchesName(d.fullName, paths_)) {
            r->Release();
            return nullptr;
        }
    }
    if (d.shape >= 0) r->shape = d.shape == 0 ? 1 : d.shape == 1 ? 2 : d.shape == 2 ? 3 : 0;
    int type = d.typeId;
    // The design's type replaces only a missing type or plain std_logic; any other type given by
    // the caller stays.
    if ((type == 0 || type == types_.GetStdLogicTypeId()) && IsSimulationActive()) {
        int simType = types_.RegisterType(GetSimulatorTypeInfo(d.fullName));
        if (simType != 0) type = simType;
    }
    if (type == 0) type = types_.GetStdLogicTypeId();
    SetSignalType(r, type);
    if (d.radix >= 0) r->SetStoredRadix(d.radix);
    if (d.height >= 0) r->height = d.height;
    if (d.color != -1) r->color = uint32_t(d.color);
    std::map<std::string, KSignalRecord*> reuse;
    // AddSignals releases a record it refuses: keep its id apart.
    const int id = r->id;
    AddSignals({r}, false, false, true, &batch.ids);
    if (!HasSignal(id)) return nullptr;
    BuildElements(r, reuse, &batch, nullptr, 0);
    return r;
}

// Adds a record made elsewhere under a new id and takes over the caller's reference. Its old
// elements serve only as models for the new ones. When the name is taken the record has been
// released, so after AddSignals only the saved id is tested.
KSignalRecord* KDoc::AddSignalRecord(KSignalRecord* record, int typeId, KAddedSignals& batch, bool recordUndo) {
    record->id = nextSignalId_++;
    record->parentId = 0;
    SetSignalType(record, typeId);
    std::map<std::string, KSignalRecord*> reuse;
    CollectReusable(record, reuse);
    record->elements.clear();
    const int id = record->id;
    AddSignals({record}, false, false, recordUndo, &batch.ids);
    if (HasSignal(id)) BuildElements(record, reuse, &batch, nullptr, 0);
    for (auto& [n, e] : reuse) e->Release();
    return HasSignal(id) ? record : nullptr;
}

// Registers records as top-level signals and takes over one reference to each, including those it
// refuses: mode 7 and names already present are released. newIds is appended to, not replaced.
void KDoc::AddSignals(const std::vector<KSignalRecord*>& records, bool notify, bool buildElements, bool recordUndo,
                      std::vector<int>* newIds) {
    std::vector<int> added;
    for (KSignalRecord* r : records) {
        if (r->mode == 7) {
            r->Release();
            continue;
        }
        std::string full = r->FullName(paths_);
        if (FindSignal(full) != 0) {
            r->Release();
            continue;
        }
        // A path inside the name wins; only without one is the record's path index used. Splitting
        // again also separates the suffix from the name.
        KSignalName n = SplitSignalName(r->name + r->suffix);
        std::string path = n.path;
        if (path.empty() && r->pathIndex != 0) {
            auto p = paths_.find(r->pathIndex);
            if (p != paths_.end()) path = p->second;
        }
        if (!n.name.empty()) {
            r->name = n.name;
            r->suffix = n.suffix;
        }
        r->nameOffset = 0;
        r->pathIndex = GetPathIndex(path);
        RegisterSignal(r, nullptr);
        added.push_back(r->id);
        if (recordUndo && !r->IsCopy() && openUndo_) openUndo_->NoteInsertedSignal(r->id);
    }
    // A second pass, so that all new signals are registered and found by name before modes are
    // looked up and elements built.
    for (size_t i = 0; i < added.size(); ++i) {
        KSignalRecord* r = GetSignal(added[i]);
        if (!r) continue;
        if (r->mode == 0 || IsSimulationActive()) ModeFromDesign(r);
        if (buildElements) {
            std::map<std::string, KSignalRecord*> reuse;
            // The old elements are held by reuse while they are dropped from the document, which
            // frees their names; the new ones then take over their settings.
            CollectReusable(r, reuse);
            std::set<int> old;
            for (KSignalRecord* e : r->elements) old.insert(e->id);
            r->elements.clear();
            if (!old.empty()) DropSignals(old);
            std::vector<int> created;
            BuildElements(r, reuse, nullptr, &created, 0);
            for (auto& [n, e] : reuse) e->Release();
        }
    }
    if (IsSimulationActive())
        for (int id : added)
            if (KSignalRecord* r = GetSignal(id)) CheckAgainstDesign(r);
    if (newIds) newIds->insert(newIds->end(), added.begin(), added.end());
    if (notify && !added.empty()) {
        Hint(5, added);
        SetModified(true);
    }
}

// Puts a record back under its old id, along with its elements. Unlike RegisterSignal it adds a
// reference, so the caller keeps its own. ids receives only the top record, and the elements lists
// are left as they are, since they already hold the right records.
void KDoc::ReinsertSignal(KSignalRecord* record, int parentId, std::vector<int>* ids) {
    record->parentId = parentId;
    if (ids) ids->push_back(record->id);
    // The reference is added before the entry found is released, so the record is not freed when
    // it is already in the map.
    record->AddRef();
    auto it = signals_.find(record->id);
    if (it != signals_.end()) it->second->Release();
    signals_[record->id] = record;
    std::string full = record->FullName(paths_);
    namesIndex_[full] = record->id;
    upperNamesIndex_[plat::ToUpperAscii(full)] = record->id;
    for (KSignalRecord* e : record->elements) ReinsertSignal(e, record->id, nullptr);
}

// Tells the host about all signals of the batch in one hint. Virtual buses are tidied afterwards
// in any case, since adding may have moved signals from one bus to another.
void KDoc::EndAddSignals(std::unique_ptr<KAddedSignals> batch, uint8_t flag, bool setModified) {
    if (batch) {
        batch->flag = flag;
        if (!batch->ids.empty()) {
            Hint(5, batch->ids, flag);
            if (setModified) SetModified(true);
        }
    }
    TidyVirtualBuses();
}

void KDoc::TidyVirtualBuses() {
    std::vector<int> empty;
    for (auto& [id, r] : signals_) {
        if (!r->IsVirtualBus()) continue;
        auto& el = r->elements;
        // An element that meanwhile names another parent no longer belongs to this bus and is
        // taken off its list.
        const int busId = r->id;  // a structured binding cannot be captured by clang 14
        el.erase(std::remove_if(el.begin(), el.end(), [busId](KSignalRecord* e) { return e->parentId != busId; }),
                 el.end());
        if (el.empty()) empty.push_back(id);
    }
    // Emptied buses are removed after the loop, because RemoveSignals erases from the map that the
    // loop walks.
    if (!empty.empty()) RemoveSignals(empty, false, false);
}

// Changes name until no signal has it: top/clk becomes top/COPY_1_OF_clk, and when that is taken
// too, top/COPY_2_OF_clk, not a copy of a copy. In an extended identifier the prefix goes inside
// the backslashes. A free name is left untouched.
void KDoc::MakeCopyName(std::string& name) {
    for (int guard = 0; FindSignal(name) != 0 && guard < 100000; ++guard) {
        KSignalName n = SplitSignalName(name);
        bool ext = !n.name.empty() && n.name[0] == '\\';
        size_t c = n.name.find("COPY_"), o = n.name.find("_OF_");
        if (c != std::string::npos && o != std::string::npos && o > c) {
            int number = std::atoi(n.name.c_str() + c + 5);
            number = number > 0 ? number + 1 : 1;
            std::string rest = n.name.substr(o + 4);
            if (ext)
                name = fmt::format("{}\\COPY_{}_OF_{}", n.path, number, rest.substr(0, rest.size() - 1) + "\\");
            else
                name = fmt::format("{}COPY_{}_OF_{}", n.path, number, rest);
        } else if (ext) {
            name =
                fmt::format("{}\\COPY_1_OF_{}\\", n.path, n.name.substr(1, n.name.size() >= 2 ? n.name.size() - 2 : 0));
        } else {
            name = fmt::format("{}COPY_1_OF_{}", n.path, n.name);
        }
    }
}

// ---- removing and renaming --------------------------------------------------

void KDoc::RebuildIndexes() {
    // Built anew instead of erasing single names: signals whose names differ only in case share
    // one entry in the upper-case index, and the ones that stay must still be found.
    namesIndex_.clear();
    upperNamesIndex_.clear();
    for (auto& [id, r] : signals_) {
        std::string full = r->FullName(paths_);
        namesIndex_[full] = id;
        upperNamesIndex_[plat::ToUpperAscii(full)] = id;
    }
}

// Takes exactly the given ids out of the document, without undo and without a hint; a caller who
// wants the elements gone too must list them. Names are reported and items detached first, while
// the records can still be looked up.
void KDoc::DropSignals(const std::set<int>& dropped) {
    for (int id : dropped) {
        if (stimManager_) stimManager_->SignalDropped(GetSignalFullName(id));
    }
    // The keys are collected first because DetachItem erases from items_, which would upset the
    // loop over it.
    std::vector<int> keys;
    for (auto& [key, item] : items_) {
        for (int s : item->Signals())
            if (dropped.count(s)) {
                keys.push_back(key);
                break;
            }
    }
    for (int key : keys) DetachItem(key);
    for (int id : dropped) {
        auto it = signals_.find(id);
        if (it == signals_.end()) continue;
        KSignalRecord* r = it->second;
        if (r->row >= 0) {
            rows_.erase(std::remove(rows_.begin(), rows_.end(), id), rows_.end());
            r->row = -1;
        }
        // A parent that stays forgets the element.
        if (r->parentId && !dropped.count(r->parentId))
            if (KSignalRecord* p = GetSignal(r->parentId)) {
                auto& el = p->elements;
                el.erase(std::remove(el.begin(), el.end(), r), el.end());
            }
        signals_.erase(it);
        rowManagers_.erase(id);
        r->Release();
    }
    // The rows behind a removed one have moved up, so each row field is set to its index again.
    for (size_t i = 0; i < rows_.size(); ++i)
        if (KSignalRecord* r = GetSignal(rows_[i])) r->row = int(i);
    RebuildIndexes();
}

// Removes top-level signals and virtual buses; for any other element only the comments and
// measurements go. Comparison signals that belong to a removed signal go with it, without an undo
// note.
void KDoc::RemoveSignals(const std::vector<int>& ids, bool withElements, bool recordUndo) {
    if (ids.empty()) return;
    std::vector<int> removed, companions;
    for (int id : ids) {
        KSignalRecord* r = GetSignal(id);
        if (!r || id == -1) continue;
        // Comes before DropSignals, which detaches items without noting them for undo.
        RemoveItemsOfSignal(id);
        if (r->parentId == 0 || r->IsVirtualBus()) {
            removed.push_back(id);
            std::string comp = GetSignalPath(id) + GetComparisonName(r->name) + r->suffix;
            int c = FindSignal(comp);
            if (c && c != id) companions.push_back(c);
            // Noted while the record and its elements are still in place.
            if (recordUndo && !r->IsCopy() && openUndo_) openUndo_->NoteRemovedSignal(id);
        }
    }
    if (!companions.empty()) RemoveSignals(companions, true, false);
    std::set<int> dropped;
    std::function<void(KSignalRecord*)> all = [&](KSignalRecord* x) {
        dropped.insert(x->id);
        for (KSignalRecord* e : x->elements) all(e);
    };
    for (int id : removed) {
        KSignalRecord* r = GetSignal(id);
        if (!r) continue;
        if (withElements)
            all(r);
        else
            dropped.insert(id);
    }
    // Elements left behind by a bus dropped alone become top-level again.
    if (!withElements)
        for (int id : dropped)
            if (KSignalRecord* r = GetSignal(id))
                for (KSignalRecord* e : r->elements)
                    if (e->parentId == id) e->parentId = 0;
    DropSignals(dropped);
    Hint(6, removed);
}

// Removes the comments in [from, to], both ends included, and the measurements with at least one
// end there. A copy of each item goes into the open undo step, unless the item touches a signal
// that is itself a copy.
void KDoc::RemoveItemsInRange(int id, int64_t from, int64_t to) {
    std::vector<int> changed;
    std::vector<int> keys;
    for (auto& [key, item] : items_) {
        if (auto* c = dynamic_cast<KWaveComment*>(item.get())) {
            KWVFPoint p = c->GetPosition();
            if (p.signal == id && p.time >= from && p.time <= to) keys.push_back(key);
        } else if (auto* m = dynamic_cast<KEventsExtent*>(item.get())) {
            bool on = (m->start.signal == id && m->start.time >= from && m->start.time <= to) ||
                      (m->end.signal == id && m->end.time >= from && m->end.time <= to);
            if (on) keys.push_back(key);
        }
    }
    for (int key : keys) {
        std::unique_ptr<KItemUI> owned = DetachItem(key);
        KItemUI* item = owned.get();
        changed.push_back(item->GetPosition().signal);
        bool onCopy = false;
        for (int x : item->Signals())
            if (KSignalRecord* xr = GetSignal(x); xr && xr->IsCopy()) onCopy = true;
        if (openUndo_ && !onCopy) {
            auto clone = item->Clone();
            // The copy is stored without mark and selection, so an item brought back by undo is
            // neither due for removal nor selected.
            clone->SetMarked(false);
            clone->SetSelected(false);
            openUndo_->NoteRemovedItem(std::move(clone));
        }
    }
    Hint(25, changed);
}

void KDoc::RemoveItemsOfSignal(int id) { RemoveItemsInRange(id, INT64_MIN, INT64_MAX); }

// Only marks the measurements with an end in the interval on this signal, its elements or its
// ancestors; they stay in items_ until the marked items are removed. That is why looping over
// items_ is possible here.
void KDoc::UpdateMeasurements(int id, int64_t from, int64_t to) {
    std::vector<int> related;
    GetRelatedSignals(id, related);
    std::set<int> rel(related.begin(), related.end());
    for (auto& [key, item] : items_) {
        auto* m = dynamic_cast<KEventsExtent*>(item.get());
        if (!m) continue;
        bool hit = (rel.count(m->start.signal) && m->start.time >= from && m->start.time <= to) ||
                   (rel.count(m->end.signal) && m->end.time >= from && m->end.time <= to);
        if (!hit) continue;
        m->MarkForRemoval();
        if (m->IsSelected()) selection_.RemoveItem(m);
    }
}

// Gives the record the name and suffix of newFullName and carries the change into its elements.
// The path in newFullName is not applied; SetSignalPath changes paths.
void KDoc::RenameSignal(KSignalRecord* record, const std::string& newFullName) {
    std::vector<int> renamed;
    auto unindex = [&](KSignalRecord* r) {
        std::string old = r->FullName(paths_);
        namesIndex_.erase(old);
        upperNamesIndex_.erase(plat::ToUpperAscii(old));
    };
    auto index = [&](KSignalRecord* r) {
        // Both indexes follow the new name, so a lookup without case finds it.
        std::string now = r->FullName(paths_);
        namesIndex_[now] = r->id;
        upperNamesIndex_[plat::ToUpperAscii(now)] = r->id;
        renamed.push_back(r->id);
    };
    // Must come before the name changes, since the old index key is computed from the record's
    // current name.
    unindex(record);
    KSignalName n = SplitSignalName(newFullName);
    if (record->parentId == 0) {
        record->name = n.name;
        record->nameOffset = 0;
    } else {
        KSignalRecord* p = GetSignal(record->parentId);
        std::string pp = p && !p->IsVirtualBus() ? p->name + p->suffix : std::string();
        record->name = pp + n.name;
        record->nameOffset = int16_t(std::min<size_t>(pp.size(), 0x7FFF));
    }
    record->suffix = n.suffix;
    index(record);
    // The elements of a declared composite keep their own parts behind the new name.
    std::function<void(KSignalRecord*, int)> follow = [&](KSignalRecord* r, int depth) {
        // The elements of a virtual bus have names of their own and do not follow it.
        if (r->IsVirtualBus() || depth > 64) return;
        std::string base = r->name + r->suffix;
        for (KSignalRecord* e : r->elements) {
            // The offset is held between 0 and the name's length, so substr cannot throw. When v
            // becomes w, "v(3)" with offset 1 keeps "(3)" and becomes "w(3)".
            std::string own =
                e->name.substr(std::min<size_t>(size_t(std::max<int16_t>(e->nameOffset, 0)), e->name.size()));
            unindex(e);
            e->name = base + own;
            e->nameOffset = int16_t(std::min<size_t>(base.size(), 0x7FFF));
            index(e);
            follow(e, depth + 1);
        }
    };
    follow(record, 0);
    if (!renamed.empty()) Hint(8, renamed);
}

void KDoc::SetSignalPath(KSignalRecord* record, int pathIndex) {
    // Moves the record and everything below it to the new path. Each index entry is erased under
    // the old full name before the path changes and set again after.
    std::function<void(KSignalRecord*)> walk = [&](KSignalRecord* r) {
        std::string old = r->FullName(paths_);
        namesIndex_.erase(old);
        upperNamesIndex_.erase(plat::ToUpperAscii(old));
        r->pathIndex = pathIndex;
        std::string now = r->FullName(paths_);
        namesIndex_[now] = r->id;
        upperNamesIndex_[plat::ToUpperAscii(now)] = r->id;
        for (KSignalRecord* e : r->elements) walk(e);
    };
    walk(record);
    Hint(13);
}

// ---- refreshing types -------------------------------------------------------

void KDoc::RetypeSignal(KSignalRecord* record, int newType, std::vector<int>& added, std::vector<int>& removed,
                        std::vector<int>& droppedIds) {
    // Gives a signal a new type and rebuilds its elements, keeping the settings of those whose
    // names remain. Type 0 and the present type change nothing. removed and droppedIds get only
    // the direct elements, added the new ones of all levels.
    if (newType == 0 || newType == record->typeId) return;
    std::map<std::string, KSignalRecord*> reuse;
    CollectReusable(record, reuse);
    for (KSignalRecord* e : record->elements) {
        removed.push_back(e->id);
        droppedIds.push_back(e->id);
    }
    std::vector<KSignalRecord*> oldElements = record->elements;
    record->elements.clear();
    // The old elements leave the indexes before the new ones take their names.
    std::set<int> drop;
    std::function<void(KSignalRecord*)> all = [&](KSignalRecord* x) {
        drop.insert(x->id);
        for (KSignalRecord* e : x->elements) all(e);
    };
    for (KSignalRecord* e : oldElements) all(e);
    for (int id : drop) {
        auto it = signals_.find(id);
        if (it != signals_.end()) {
            // DropSignals looks for a parent to tidy when the parent is not dropped too; -2 names
            // no signal, so it finds none.
            it->second->parentId = -2;  // detached: no parent keeps it
        }
    }
    DropSignals(drop);
    SetSignalType(record, newType);
    BuildElements(record, reuse, nullptr, &added, 0);
    for (auto& [n, e] : reuse) e->Release();
}

void KDoc::RefreshSignals(const std::vector<int>& ids, bool pendingRule, std::vector<int>& added,
                          std::vector<int>& removed) {
    std::vector<int> declared;
    for (int id : ids) {
        KSignalRecord* r = GetSignal(id);
        if (!r || r->IsCopy()) continue;
        // Handles are dropped in a first pass, for elements as well, before any type is looked up
        // again. Copies are skipped.
        r->simHandle = -1;
        if (IsDeclaredSignal(id)) declared.push_back(id);
    }
    std::vector<int> droppedIds;
    for (int id : declared) {
        // Looked up again because retyping an earlier signal may have dropped this one.
        KSignalRecord* r = GetSignal(id);
        if (!r) continue;
        ModeFromDesign(r);
        // With pendingRule the type stored in the record is used, otherwise the one the simulator
        // reports for the name.
        int type = pendingRule ? r->pendingTypeId : types_.RegisterType(GetSimulatorTypeInfo(GetSignalFullName(id)));
        RetypeSignal(r, type, added, removed, droppedIds);
    }
}

void KDoc::RefreshSignal(int id) {
    std::vector<int> added, removed;
    RefreshSignals({id}, true, added, removed);
    // The host hears of the removed elements before the added ones, since both can carry the same
    // names.
    if (!removed.empty()) Hint(6, removed);
    Hint(13);
    if (!added.empty()) Hint(5, added);
}

// ---- messages and title -----------------------------------------------------

void KDoc::Report(int target, int level, const std::string& text) { host_->Report(target, level, text); }

void KDoc::Hint(int code, std::vector<int> ids, uint8_t flag) {
    KHint h;
    h.code = code;
    h.ids = std::move(ids);
    h.flag = flag;
    host_->UpdateAllViews(h);
}

void KDoc::UpdateTitle() {
    // The title stands in until the document has a path. For "dir/a.wv" the captions are
    // "dir/a.wv" and "a.wv", each with " *" behind it while there are changes.
    std::string full = pathName_.empty() ? title_ : pathName_;
    size_t cut = full.find_last_of("/:\\");
    std::string file = cut == std::string::npos ? full : full.substr(cut + 1);
    if (modified_) {
        full += " *";
        file += " *";
    }
    host_->SetCaption(0, full);
    host_->SetCaption(1, file);
}

void KDoc::SetModified(bool modified) {
    // Without a change neither the host nor the title is touched, so a new path name alone needs
    // its own call of UpdateTitle.
    if (modified_ == modified) return;
    // The host is told before modified_ changes, so during the call the document still shows the
    // old state.
    host_->OnModified(modified, pathName_);
    modified_ = modified;
    UpdateTitle();
}

}  // namespace tpad
