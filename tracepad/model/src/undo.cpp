// Undo steps and the document's ring of the last 256 of them.
#include "tracepad/undo.h"

#include <set>

#include "tracepad/doc.h"

namespace tpad {

// Takes one reference on the record and on everything below it. Drop walks the same tree, so the
// element lists must match between the two calls or the counts go out of balance.
void KWVUndoItem::Hold(KSignalRecord* r) {
    r->AddRef();
    for (KSignalRecord* e : r->elements) Hold(e);
}

void KWVUndoItem::Drop(KSignalRecord* r) {
    // Elements first: the record keeps the element list while it lives.
    for (KSignalRecord* e : r->elements) Drop(e);
    r->Release();
}

// Releases just what the step holds at this moment. A null in the signal maps means the record is
// with the document, and ownsRemovedBuses_ says the same for the removed buses. Created and
// ungrouped buses have a single reference without their elements, so Release is enough for them.
KWVUndoItem::~KWVUndoItem() {
    if (createdBus_) createdBus_->Release();
    for (auto& [bus, els] : ungroupedBuses_) bus->Release();
    for (auto& [id, r] : removedSignals_)
        if (r) Drop(r);
    for (auto& [id, r] : insertedSignals_)
        if (r) Drop(r);
    if (ownsRemovedBuses_)
        for (auto& [bus, els] : removedBuses_) Drop(bus);
}

void KWVUndoItem::SnapshotSignal(int id) {
    KSignalRecord* r = doc_.GetSignal(id);
    if (!r) return;
    // The first snapshot wins: a signal edited twice in one step must go back to its state before
    // the first edit.
    if (!snapshots_.count(id)) snapshots_[id] = r->segments;
    for (KSignalRecord* e : r->elements) SnapshotSignal(e->id);
}

// The record is in the document now, so the id is enough; TakeFromDocument fills in the pointer on
// undo.
void KWVUndoItem::NoteInsertedSignal(int id) { insertedSignals_.emplace(id, nullptr); }

// Must run while the signal is still in the document, since the record is looked up by id. Noting
// the same signal again does nothing, so no reference is taken twice.
void KWVUndoItem::NoteRemovedSignal(int id) {
    KSignalRecord* r = doc_.GetSignal(id);
    if (!r) return;
    if (r->IsVirtualBus()) {
        if (removedBuses_.count(r)) return;
        Hold(r);
        // The element list is kept apart from the bus, so that Undo can put it back whatever has
        // become of the bus's own list.
        removedBuses_[r] = r->elements;
    } else {
        if (removedSignals_.count(id)) return;
        Hold(r);
        removedSignals_[id] = r;
    }
}

void KWVUndoItem::NoteCreatedBus(KSignalRecord* bus, const std::vector<KSignalRecord*>& members) {
    if (createdBus_) createdBus_->Release();
    bus->AddRef();
    createdBus_ = bus;
    createdBusMembers_ = members;
}

// The elements come as a separate list because the bus's own one is emptied while it is ungrouped.
void KWVUndoItem::NoteUngroupedBus(KSignalRecord* bus, const std::vector<KSignalRecord*>& elements) {
    bus->AddRef();
    ungroupedBuses_.emplace_back(bus, elements);
}

void KWVUndoItem::NoteAddedItem(std::unique_ptr<KItemUI> clone) { addedItems_.push_back(std::move(clone)); }
void KWVUndoItem::NoteRemovedItem(std::unique_ptr<KItemUI> clone) { removedItems_.push_back(std::move(clone)); }
void KWVUndoItem::NoteChangedItem(std::unique_ptr<KItemUI> before, std::unique_ptr<KItemUI> after) {
    changedItems_.emplace_back(std::move(before), std::move(after));
}
void KWVUndoItem::NoteAddedRow(int signal, int rowId, int height) { addedRows_.push_back({signal, rowId, height}); }
void KWVUndoItem::NoteRemovedRow(int signal, int rowId, int height) { removedRows_.push_back({signal, rowId, height}); }

// The records of the ids leave the document; the step holds them.
void KWVUndoItem::TakeFromDocument(std::map<int, KSignalRecord*>& held) {
    if (held.empty()) return;
    std::vector<int> ids;
    for (auto& [id, r] : held) {
        KSignalRecord* rec = doc_.GetSignal(id);
        if (!rec) continue;
        // The step's references must come before RemoveSignals, which could otherwise release the
        // last one and leave the pointers dangling.
        Hold(rec);
        r = rec;
        ids.push_back(id);
    }
    doc_.RemoveSignals(ids, true, false);
}

// The held records go back under their ids; the step keeps only the ids.
void KWVUndoItem::GiveBackToDocument(std::map<int, KSignalRecord*>& held) {
    if (held.empty()) return;
    auto batch = doc_.BeginAddSignals();
    for (auto& [id, r] : held)
        if (r) doc_.ReinsertSignal(r, 0, &batch->ids);
    doc_.EndAddSignals(std::move(batch), 0, true);
    for (auto& [id, r] : held)
        if (r) {
            // Dropped after the whole batch has gone in, so the records stay alive throughout. The
            // null then tells the destructor that nothing is held any more.
            Drop(r);
            r = nullptr;
        }
}

// Reverts grouping first, then segments, signals, rows and items. The segment swap runs while
// inserted signals are still in the document and removed ones still out; Redo does its swap in the
// same situation, at its end, so both directions exchange the same signals. Moving either swap
// would break that pairing.
void KWVUndoItem::Undo() {
    if (createdBus_) {
        std::vector<int> ids;
        for (KSignalRecord* m : createdBusMembers_) {
            m->parentId = 0;
            ids.push_back(m->id);
        }
        doc_.Hint(5, ids, 1);
        // The members are top-level again and the list is emptied before the removal, so the bus
        // leaves alone. The step's own reference keeps it alive for Redo.
        createdBus_->elements.clear();
        doc_.RemoveSignals({createdBus_->id}, false, false);
    }
    for (auto& [bus, els] : ungroupedBuses_) {
        std::vector<int> ids;
        for (KSignalRecord* e : els) ids.push_back(e->id);
        doc_.Hint(6, ids);
        for (KSignalRecord* e : els) e->parentId = bus->id;
        bus->elements = els;
        auto batch = doc_.BeginAddSignals();
        doc_.ReinsertSignal(bus, 0, &batch->ids);
        doc_.EndAddSignals(std::move(batch), 1, true);
    }
    for (auto& [id, segs] : snapshots_)
        if (KSignalRecord* r = doc_.GetSignal(id)) r->segments.swap(segs);
    TakeFromDocument(insertedSignals_);
    GiveBackToDocument(removedSignals_);
    if (!removedBuses_.empty()) {
        auto batch = doc_.BeginAddSignals();
        for (auto& [bus, els] : removedBuses_) {
            bus->elements = els;
            doc_.ReinsertSignal(bus, 0, &batch->ids);
        }
        // The document has the buses again, so the step gives up its references, and the flag
        // stops the destructor from releasing them a second time.
        ownsRemovedBuses_ = false;
        for (auto& [bus, els] : removedBuses_) Drop(bus);
        doc_.EndAddSignals(std::move(batch), 1, true);
    }

    std::vector<int> rowSignals;
    for (const RowNote& n : addedRows_)
        if (KSignalRecord* r = doc_.GetSignal(n.signal)) {
            doc_.GetRowManager(n.signal).RemoveRow(doc_, n.rowId, *r);
            rowSignals.push_back(n.signal);
        }
    for (const RowNote& n : removedRows_)
        if (KSignalRecord* r = doc_.GetSignal(n.signal)) {
            // The old row id is passed along, so the row comes back under the number that other
            // notes use for it.
            doc_.GetRowManager(n.signal).EnsureRows(doc_, n.height, *r, n.rowId);
            rowSignals.push_back(n.signal);
        }
    RestoreItems(true);
    doc_.Hint(25, rowSignals);
}

// Rows go first here, the mirror of Undo, where they follow the signals: rows noted as removed are
// taken out while their signals are still present.
void KWVUndoItem::Redo() {
    std::vector<int> rowSignals;
    for (const RowNote& n : removedRows_)
        if (KSignalRecord* r = doc_.GetSignal(n.signal)) {
            doc_.GetRowManager(n.signal).RemoveRow(doc_, n.rowId, *r);
            rowSignals.push_back(n.signal);
        }
    for (const RowNote& n : addedRows_)
        if (KSignalRecord* r = doc_.GetSignal(n.signal)) {
            doc_.GetRowManager(n.signal).EnsureRows(doc_, n.height, *r, n.rowId);
            rowSignals.push_back(n.signal);
        }
    doc_.Hint(25, rowSignals);
    if (createdBus_) {
        std::vector<int> ids;
        for (KSignalRecord* m : createdBusMembers_) {
            m->parentId = createdBus_->id;
            ids.push_back(m->id);
        }
        // The same bus record returns with its member list, not a new one, so pointers held to it
        // stay good.
        createdBus_->elements = createdBusMembers_;
        doc_.Hint(6, ids);
        auto batch = doc_.BeginAddSignals();
        doc_.ReinsertSignal(createdBus_, 0, &batch->ids);
        doc_.EndAddSignals(std::move(batch), 1, true);
    }
    for (auto& [bus, els] : ungroupedBuses_) {
        std::vector<int> ids;
        for (KSignalRecord* e : els) {
            e->parentId = 0;
            ids.push_back(e->id);
        }
        doc_.Hint(5, ids, 1);
        bus->elements.clear();
        doc_.RemoveSignals({bus->id}, false, false);
    }
    TakeFromDocument(removedSignals_);
    if (!removedBuses_.empty()) {
        std::vector<int> ids;
        for (auto& [bus, els] : removedBuses_) {
            // Undo gave these references up, so they are taken again before the removal can
            // release the buses.
            Hold(bus);
            ids.push_back(bus->id);
        }
        ownsRemovedBuses_ = true;
        doc_.RemoveSignals(ids, true, false);
    }
    GiveBackToDocument(insertedSignals_);
    for (auto& [id, segs] : snapshots_)
        if (KSignalRecord* r = doc_.GetSignal(id)) r->segments.swap(segs);
    RestoreItems(false);
}

void KWVUndoItem::RestoreItems(bool undo) {
    // One pair of names serves both directions: what the edit added goes on undo, and what it
    // removed goes on redo.
    auto& gone = undo ? addedItems_ : removedItems_;
    auto& back = undo ? removedItems_ : addedItems_;
    if (undo) {
        for (auto& item : gone) doc_.RemoveItem(item->index);
        for (auto& [before, after] : changedItems_)
            if (KItemUI* item = doc_.FindItem(before->index)) doc_.UpdateItem(item, *before);
        // The document gets a clone and the step keeps its own item, so the step can be undone and
        // redone any number of times. The index is passed on because items are found by it again.
        for (auto& item : back) doc_.AddItem(item->Clone(), item->index, true);
    } else {
        for (auto& item : back) doc_.AddItem(item->Clone(), item->index, true);
        for (auto& item : gone) doc_.RemoveItem(item->index);
        for (auto& [before, after] : changedItems_)
            if (KItemUI* item = doc_.FindItem(before->index)) doc_.UpdateItem(item, *after);
    }
}

// ---- the ring ---------------------------------------------------------------

void KDoc::BeginRecord() {
    // A nested step joins the one that is open, so nothing is lost or leaked.
    if (openUndo_) {
        // Each nested begin needs its own commit; the step closes with the outermost one.
        ++undoNesting_;
        return;
    }
    openUndo_ = new KWVUndoItem(*this);
    undoNesting_ = 0;
}

void KDoc::CommitRecord() {
    if (!openUndo_) return;
    if (undoNesting_ > 0) {
        --undoNesting_;
        return;
    }
    if (openUndo_->IsEmpty()) {
        // An edit that changed nothing takes no step (and leaves redo alone).
        delete openUndo_;
        openUndo_ = nullptr;
        return;
    }
    SetModified(true);
    // undoPosition_ keeps counting and its remainder picks the slot. With 256 slots, the step at
    // position 256 lands in slot 0 and replaces the oldest one.
    uint32_t slot = undoPosition_ % kUndoRing;
    delete undoRing_[slot];
    undoRing_[slot] = openUndo_;
    ++undoPosition_;
    // A new edit ends the redo branch. Undone steps may still sit in later slots, but CanRedo
    // refuses them until they are overwritten.
    redoCount_ = 0;
    redoValid_ = false;
    // Cleared before ClearHistory below, which deletes openUndo_ as well as the ring and would
    // otherwise free this step twice.
    openUndo_ = nullptr;
    if (clearUndoAfterCommit_) {
        clearUndoAfterCommit_ = false;
        ClearHistory();
    }
}

// Ends the step at whatever nesting depth it was called; commits still to come from outer levels
// find nothing open and return.
void KDoc::CancelRecord() {
    if (!openUndo_) return;
    KWVUndoItem* r = openUndo_;
    // Detached before the rollback, so changes made by Undo are not recorded into the step that is
    // being undone.
    openUndo_ = nullptr;
    undoNesting_ = 0;
    r->Undo();
    delete r;
}

void KDoc::ClearHistory() {
    delete openUndo_;
    openUndo_ = nullptr;
    undoNesting_ = 0;
    for (auto& r : undoRing_) {
        delete r;
        r = nullptr;
    }
    undoPosition_ = 0;
    redoCount_ = 0;
    redoValid_ = false;
}

bool KDoc::CanUndo() const {
    // The limit on redoCount_ stops before overwritten slots. After 300 steps and 256 undos the
    // position is 44 and slot 43 holds the step at position 299, which has already been undone;
    // going on would undo it twice.
    return undoPosition_ != 0 && redoCount_ < kUndoRing && undoRing_[(undoPosition_ - 1) % kUndoRing];
}
bool KDoc::CanRedo() const { return redoValid_ && redoCount_ != 0; }

void KDoc::Undo() {
    if (CanUndo()) {
        // The position names the next free slot, so it moves back first and then points at the
        // step to undo. That step stays in the ring, where Redo finds it at the same position.
        --undoPosition_;
        ++redoCount_;
        KWVUndoItem* r = undoRing_[undoPosition_ % kUndoRing];
        r->Undo();
        redoValid_ = true;
    }
    Hint(0);
}

void KDoc::Redo() {
    if (CanRedo()) {
        // After an undo the position is that of the step undone last, so it is read before the
        // position moves on.
        KWVUndoItem* r = undoRing_[undoPosition_ % kUndoRing];
        if (r) {
            r->Redo();
            ++undoPosition_;
            --redoCount_;
            redoValid_ = true;
        }
    }
    Hint(0);
}

}  // namespace tpad
