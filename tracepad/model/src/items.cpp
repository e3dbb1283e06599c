// View items, item rows, cursor lines, the selection, and the document's
// items container.
#include "tracepad/items.h"

#include <algorithm>
#include <cstdlib>

#include "tracepad/doc.h"
#include "tracepad/undo.h"

namespace tpad {

// By default the three kinds of item fall through to Visit, so a visitor may handle them together
// or override just one.
void IVisitor::VisitComment(KWaveComment* item) { Visit(item); }
void IVisitor::VisitEventsExtent(KEventsExtent* item) { Visit(item); }
void IVisitor::VisitDifferenceMark(KDifferenceMark* item) { Visit(item); }

// ---- items ------------------------------------------------------------------

KDifferenceMark::KDifferenceMark(int signal, int64_t from, int64_t to) {
    bounds.topLeft = KWVFPoint{signal, -1, 8, from, 0};
    bounds.bottomRight = KWVFPoint{signal, -1, 12, to, 0};
}

// info_ starts as null, so that AttachInfo counts this mark as a further holder and has no old
// record to release.
KDifferenceMark::KDifferenceMark(const KDifferenceMark& other) : KItemUI(other), info_(nullptr) {
    AttachInfo(other.info_);
}

KDifferenceMark::~KDifferenceMark() {
    if (info_ && --info_->refCount <= 0) delete info_;
}

KDifferenceInfo* KDifferenceMark::AttachInfo(KDifferenceInfo* info) {
    if (info == info_) return info_;
    // The new record gains its holder before the old one loses its own; a record is deleted with
    // the last mark holding it.
    if (info) ++info->refCount;
    if (info_ && --info_->refCount <= 0) delete info_;
    info_ = info;
    return info_;
}

// A mark lies on one signal and row: the lower corner follows the upper one, in a band from 8 to
// 12, while the times stay.
void KDifferenceMark::RecalcBounds() {
    bounds.bottomRight.signal = bounds.topLeft.signal;
    bounds.bottomRight.anchor = bounds.topLeft.anchor;
    bounds.topLeft.dy = 8;
    bounds.bottomRight.dy = 12;
}

KEventsExtent::KEventsExtent(int64_t time1, int64_t time2, int signal1, int signal2)
    : KEventsExtent(KWVFPoint{signal1, -1, 0, time1, 0}, KWVFPoint{signal2, -1, 0, time2, 0}) {}

KEventsExtent::KEventsExtent(const KWVFPoint& s, const KWVFPoint& e) : start(s), end(e) {
    flags |= kShown;
    RecalcBounds();
}

void KEventsExtent::RecalcBounds() {
    bounds.topLeft = start;
    bounds.bottomRight = end;
    int64_t a = start.time, b = end.time;
    // The difference of two times may exceed the 64-bit range only in theory.
    int64_t diff = a > b ? b - a : a - b;
    // diff is zero or negative here, and INT64_MIN alone has no positive counterpart, so it is
    // capped. Start 30 and end 100 give -70, then 70.
    diff = diff == INT64_MIN ? INT64_MAX : -diff;
    label = FormatTime(diff, true, ChooseTimeUnit(std::max(a, b)), 6);
}

// point tells which end to move, time where to. With both ends on its signal the nearer one moves,
// and a tie goes to end: for 100 and 200, a point at 120 moves start and one at 150 moves end.
bool KEventsExtent::SetEndPoint(const KWVFPoint& point, int64_t time) {
    KWVFPoint* moved = nullptr;
    if (start.signal == end.signal && start.signal == point.signal) {
        uint64_t ds = uint64_t(std::llabs(point.time - start.time)), de = uint64_t(std::llabs(point.time - end.time));
        moved = de <= ds ? &end : &start;
    } else if (end.signal == point.signal) {
        moved = &end;
    } else if (start.signal == point.signal) {
        moved = &start;
    }
    if (!moved) return false;
    moved->time = time;
    RecalcBounds();
    return true;
}

// The casts in this visitor rely on the source having the same type as the visited item, which
// UpdateItem checks beforehand.
void KItemDuplicator::VisitComment(KWaveComment* item) {
    auto& s = static_cast<const KWaveComment&>(source_);
    item->index = s.index;
    item->flags = s.flags;
    item->bounds = s.bounds;
    item->text = s.text;
    item->textWidth = s.textWidth;
    item->textHeight = s.textHeight;
    item->tabStopWidth = s.tabStopWidth;
    item->savedPosition = s.savedPosition;
}

void KItemDuplicator::VisitEventsExtent(KEventsExtent* item) {
    auto& s = static_cast<const KEventsExtent&>(source_);
    item->index = s.index;
    item->flags = s.flags;
    item->bounds = s.bounds;
    item->label = s.label;
    item->start = s.start;
    item->end = s.end;
}

void KItemDuplicator::VisitDifferenceMark(KDifferenceMark* item) {
    auto& s = static_cast<const KDifferenceMark&>(source_);
    item->index = s.index;
    item->flags = s.flags;
    item->bounds = s.bounds;
    // The copy takes a reference of its own to the shared record.
    item->AttachInfo(s.Info());
}

// ---- item rows --------------------------------------------------------------

void KSignalRowManager::RecomputeOffsets() {
    int sum = 0;
    for (auto& [id, row] : rows_) {
        // The height is added first, so an offset marks the far edge of its row: heights 20, 20
        // and 30 give 20, 40 and 70.
        sum += row->height;
        row->offset = sum;
    }
}

// The record's itemRowsHeight must follow the total of the rows, so adding or removing a row
// changes both together.
int KSignalRowManager::AddRow(KDoc& doc, int height, KSignalRecord& record) {
    int id = nextId_++;
    auto row = std::make_unique<KSignalRow>(height);
    row->id = id;
    rows_[id] = std::move(row);
    record.itemRowsHeight = int16_t(record.itemRowsHeight + height);
    RecomputeOffsets();
    if (KWVUndoItem* u = doc.GetOpenRecord(); u && !record.IsCopy()) u->NoteAddedRow(record.id, id, height);
    return id;
}

// Returns -1 for an id that is refused. With nextId_ at 2 and no rows from there on, asking for 4
// makes rows 2, 3 and 4.
int KSignalRowManager::EnsureRows(KDoc& doc, int height, KSignalRecord& record, int id) {
    KWVUndoItem* u = doc.GetOpenRecord();
    // Rows are made one by one up to the id asked for; ids far away are refused.
    if (id < 0 || id > nextId_ + 4096) return -1;
    while (!rows_.count(id)) {
        int candidate;
        if (id <= nextId_) {
            candidate = id;
        } else {
            candidate = nextId_++;
        }
        if (!rows_.count(candidate)) {
            auto row = std::make_unique<KSignalRow>(height);
            row->id = candidate;
            rows_[candidate] = std::move(row);
            record.itemRowsHeight = int16_t(record.itemRowsHeight + height);
            RecomputeOffsets();
            if (u) u->NoteAddedRow(record.id, candidate, height);
        }
    }
    return id <= nextId_ ? id : nextId_ - 1;
}

void KSignalRowManager::RemoveRow(KDoc& doc, int id, KSignalRecord& record) {
    auto it = rows_.find(id);
    if (it == rows_.end()) return;
    // The undo step needs the height, so it is noted before the row is erased; rows of read-only
    // copies are not recorded.
    if (KWVUndoItem* u = doc.GetOpenRecord(); u && !record.IsCopy())
        u->NoteRemovedRow(record.id, id, it->second->height);
    record.itemRowsHeight = int16_t(record.itemRowsHeight - it->second->height);
    rows_.erase(it);
    RecomputeOffsets();
}

// Anchor -1 asks for a new row 20 high, and an anchor whose row is missing gets that row, or a new
// one if EnsureRows refuses. Anchors below -1 are kept, and the item joins no row.
void KSignalRowManager::AddItem(KDoc& doc, KItemUI& item, KSignalRecord& record) {
    KWVFPoint p = item.GetPosition();
    if (p.anchor == -1)
        p.anchor = AddRow(doc, 20, record);
    else if (p.anchor >= 0 && !rows_.count(p.anchor))
        p.anchor = EnsureRows(doc, 20, record, p.anchor) < 0 ? AddRow(doc, 20, record) : p.anchor;
    item.SetPosition(p);
    int anchor = item.GetPosition().anchor;
    auto it = rows_.find(anchor);
    if (it == rows_.end()) {
        if (anchor < 0) return;
        auto row = std::make_unique<KSignalRow>(20);
        row->id = anchor;
        it = rows_.emplace(anchor, std::move(row)).first;
    }
    // Rows hold plain pointers keyed by index, so the index must be set before this call, and the
    // item taken out before it is destroyed.
    it->second->items[item.index] = &item;
}

void KSignalRowManager::RemoveItem(KDoc& doc, KItemUI& item, KSignalRecord& record) {
    // The row is found by searching for the item, so the anchor in its position is not relied on;
    // a row goes with its last item.
    int r = RowOf(item);
    if (r < 0) return;
    auto it = rows_.find(r);
    it->second->items.erase(item.index);
    if (it->second->items.empty()) RemoveRow(doc, r, record);
}

int KSignalRowManager::RowOf(const KItemUI& item) const {
    for (auto& [id, row] : rows_) {
        // The pointer is compared too, in case another item stands under the same index.
        auto it = row->items.find(item.index);
        if (it != row->items.end() && it->second == &item) return id;
    }
    return -1;
}

int KSignalRowManager::GetRowOffset(int id) const {
    auto it = rows_.find(id);
    return it == rows_.end() ? 0 : it->second->offset;
}

int KSignalRowManager::GetRowIndex(int id) const {
    if (id < 0) return id;
    auto it = rows_.find(id);
    if (it == rows_.end()) return -1;
    return int(std::distance(rows_.begin(), it));
}

// ---- cursors ----------------------------------------------------------------

int KCursorManager::AddCursor(int64_t time) {
    cursors_[++lastId_] = time;
    return lastId_;
}
void KCursorManager::SelectCursor(int id) {
    if (cursors_.count(id)) selected_ = id;
}
// selected_ may name a cursor that has since been removed, so it is checked at each reading; 0
// stands for none.
int KCursorManager::GetSelectedCursor() const { return cursors_.count(selected_) ? selected_ : 0; }
int64_t KCursorManager::GetSelectedCursorTime() const {
    auto it = cursors_.find(selected_);
    return it == cursors_.end() ? -1 : it->second;
}
// Both limits count, and the first cursor met wins, not the nearest to either; 0 means none was
// found.
int KCursorManager::FindCursorInRange(int64_t from, int64_t to) const {
    for (auto& [id, t] : cursors_)
        if (t >= from && t <= to) return id;
    return 0;
}
std::vector<int> KCursorManager::GetCursorIds() const {
    std::vector<int> ids;
    for (auto& [id, t] : cursors_) ids.push_back(id);
    return ids;
}
int64_t KCursorManager::GetCursorTime(int id) const {
    auto it = cursors_.find(id);
    return it == cursors_.end() ? -1 : it->second;
}
void KCursorManager::SetCursorTime(int id, int64_t time) {
    auto it = cursors_.find(id);
    if (it != cursors_.end()) it->second = time;
}
void KCursorManager::RemoveCursor(int id) { cursors_.erase(id); }

// ---- selection --------------------------------------------------------------

bool KSelectionUI::AddItem(KItemUI* item) {
    // The item's flag and its place in items_ change together. The focus is left to the caller, as
    // Select does.
    if (!item || item->IsSelected()) return false;
    item->SetSelected(true);
    items_[item->index] = item;
    return true;
}

bool KSelectionUI::Select(KItemUI* item) {
    bool added = AddItem(item);
    if (added) UpdateFocus();
    return added;
}

void KSelectionUI::RemoveItem(KItemUI* item) {
    if (!item) return;
    item->SetSelected(false);
    auto it = items_.find(item->index);
    if (it != items_.end() && it->second == item) items_.erase(it);
}

void KSelectionUI::Deselect(KItemUI* item) {
    RemoveItem(item);
    UpdateFocus();
}

void KSelectionUI::Clear() {
    for (auto& [i, item] : items_) item->SetSelected(false);
    items_.clear();
    focus_ = nullptr;
}

// The focus falls on the item with the highest index, not the one selected last: with 12 and then
// 4 selected, it is 12.
void KSelectionUI::UpdateFocus() { focus_ = items_.empty() ? nullptr : items_.rbegin()->second; }

// One measurement or difference mark keeps the whole selection from being dragged.
bool KSelectionUI::CanDrag() const {
    for (auto& [i, item] : items_)
        if (dynamic_cast<KEventsExtent*>(item) || dynamic_cast<KDifferenceMark*>(item)) return false;
    return true;
}

void KSelectionUI::DeleteSelection() {
    // The walk goes over a copy, as RemoveItem erases from items_. Difference marks are neither
    // deleted nor deselected.
    auto copy = items_;
    std::vector<int> keys;
    for (auto& [i, item] : copy) {
        if (dynamic_cast<KDifferenceMark*>(item)) continue;
        RemoveItem(item);
        keys.push_back(item->index);
    }
    // The focus is moved before the document destroys the items, or it would point at a deleted
    // one.
    UpdateFocus();
    // One by one, so that an open undo step records each item.
    for (int key : keys) doc_.RemoveItem(key);
}

// ---- the document's items container -----------------------------------------

KSignalRowManager& KDoc::GetRowManager(int id) {
    auto& m = rowManagers_[id];
    if (!m) m = std::make_unique<KSignalRowManager>();
    return *m;
}

// Takes ownership and returns the key, or 0 when the item is refused and destroyed. An item
// already under the key is replaced.
int KDoc::AddItem(std::unique_ptr<KItemUI> item, int key, bool notify) {
    if (!item) return 0;
    // An item must lie on signals of the document.
    for (int s : item->Signals())
        if (!GetSignal(s) || s == -1) return 0;
    if (key == 0) {
        lastItemKey_ += 4;
        key = lastItemKey_;
    }
    if (items_.count(key)) RemoveItems({key});
    item->index = key;
    int signal = item->GetPosition().signal;
    KSignalRecord* rec = GetSignal(signal);
    GetRowManager(signal).AddItem(*this, *item, *rec);
    KItemUI* raw = item.get();
    items_[key] = std::move(item);
    if (initialized_ && notify) Hint(25, {signal});
    // Difference marks and items touching a read-only copy are not recorded; for others the step
    // gets an unselected clone, as the document keeps the original.
    if (openUndo_ && !dynamic_cast<KDifferenceMark*>(raw)) {
        bool onCopy = false;
        for (int s : raw->Signals())
            if (GetSignal(s)->IsCopy()) onCopy = true;
        if (!onCopy) {
            auto clone = raw->Clone();
            clone->SetSelected(false);
            openUndo_->NoteAddedItem(std::move(clone));
        }
    }
    return key;
}

// Unlike RemoveItems, notes the removal in an open undo step, as a clone without mark or
// selection.
void KDoc::RemoveItem(int key) {
    std::unique_ptr<KItemUI> owned = DetachItem(key);
    if (!owned) return;
    Hint(25, {owned->GetPosition().signal});
    if (openUndo_) {
        auto clone = owned->Clone();
        clone->SetMarked(false);
        clone->SetSelected(false);
        openUndo_->NoteRemovedItem(std::move(clone));
    }
    // The item goes whether or not a step records it.
}

// Sends one hint for the whole batch and makes no undo note itself.
void KDoc::RemoveItems(const std::vector<int>& keys) {
    std::vector<int> changed;
    for (int key : keys)
        if (std::unique_ptr<KItemUI> item = DetachItem(key)) changed.push_back(item->GetPosition().signal);
    Hint(25, changed);
}

int KDoc::UpdateItem(KItemUI* item, const KItemUI& source) {
    if (!item || typeid(*item) != typeid(source)) return 0;
    int oldSignal = item->GetPosition().signal;
    // The item leaves its row before the copy overwrites its index and position, and joins one
    // again afterwards, perhaps on another signal.
    if (KSignalRecord* r = GetSignal(oldSignal)) GetRowManager(oldSignal).RemoveItem(*this, *item, *r);
    // The duplicator copies the flags, so the item's own selection state is put back to stay in
    // step with KSelectionUI.
    bool selected = item->IsSelected();
    KItemDuplicator dup(source);
    item->Accept(dup);
    item->SetSelected(selected);
    int signal = item->GetPosition().signal;
    if (KSignalRecord* r = GetSignal(signal)) GetRowManager(signal).AddItem(*this, *item, *r);
    return 1;
}

KItemUI* KDoc::FindItem(int key) {
    auto it = items_.find(key);
    return it == items_.end() ? nullptr : it->second.get();
}

void KDoc::RemoveMarkedItems() {
    // Keys are collected first, as removing items would upset the walk over items_.
    std::vector<int> keys;
    for (auto& [key, item] : items_)
        if (item->IsMarked()) keys.push_back(key);
    RemoveItems(keys);
}

}  // namespace tpad
