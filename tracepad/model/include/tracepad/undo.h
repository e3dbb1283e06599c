// One undo step of the waveform document: what it needs to take a change
// back and to make it again.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "tracepad/items.h"
#include "tracepad/signal.h"

namespace tpad {

// Collects what one edit of the document did, as segment snapshots, signal records, item clones
// and row numbers, so that it can be taken back and made again. The Snapshot and Note calls fill
// the step; Undo and Redo then work from those notes against the same document. That document is
// held by reference and must outlive the step.
class KDoc;

class KWVUndoItem {
public:
    explicit KWVUndoItem(KDoc& doc) : doc_(doc) {}
    ~KWVUndoItem();
    KWVUndoItem(const KWVUndoItem&) = delete;
    KWVUndoItem& operator=(const KWVUndoItem&) = delete;

    void Undo();
    void Redo();

    // Keeps the first snapshot of a signal (and its elements) in the step.
    void SnapshotSignal(int id);
    void NoteInsertedSignal(int id);
    void NoteRemovedSignal(int id);
    void NoteCreatedBus(KSignalRecord* bus, const std::vector<KSignalRecord*>& members);
    void NoteUngroupedBus(KSignalRecord* bus, const std::vector<KSignalRecord*>& elements);
    // The step takes ownership of the clone, so later edits of the live item cannot alter what was
    // noted.
    void NoteAddedItem(std::unique_ptr<KItemUI> clone);
    void NoteRemovedItem(std::unique_ptr<KItemUI> clone);
    void NoteChangedItem(std::unique_ptr<KItemUI> before, std::unique_ptr<KItemUI> after);
    void NoteAddedRow(int signal, int rowId, int height);
    void NoteRemovedRow(int signal, int rowId, int height);

    bool HasSnapshot(int id) const { return snapshots_.count(id) != 0; }
    // Nothing was noted: the step would take nothing back.
    bool IsEmpty() const {
        // Every container of notes has to be tested here: a new one left out would make a step
        // holding nothing else look empty.
        return !createdBus_ && snapshots_.empty() && removedSignals_.empty() && insertedSignals_.empty() &&
               removedBuses_.empty() && ungroupedBuses_.empty() && removedItems_.empty() && addedItems_.empty() &&
               changedItems_.empty() && addedRows_.empty() && removedRows_.empty();
    }

private:
    struct RowNote {
        int signal, rowId, height;
    };
    static void Hold(KSignalRecord* r);
    static void Drop(KSignalRecord* r);
    void RestoreItems(bool undo);
    void TakeFromDocument(std::map<int, KSignalRecord*>& held);
    void GiveBackToDocument(std::map<int, KSignalRecord*>& held);

    KDoc& doc_;
    KSignalRecord* createdBus_ = nullptr;
    std::vector<KSignalRecord*> createdBusMembers_;
    // Segment copies hold their own reader references, so the readers behind an old waveform stay
    // alive as long as this step keeps it.
    std::map<int, KSegments> snapshots_;
    // Raw pointers: erasing an entry or clearing the map releases no reference, so that has to be
    // done explicitly.
    std::map<int, KSignalRecord*> removedSignals_;
    std::map<int, KSignalRecord*> insertedSignals_;
    std::map<KSignalRecord*, std::vector<KSignalRecord*>> removedBuses_;
    bool ownsRemovedBuses_ = true;
    std::vector<std::pair<KSignalRecord*, std::vector<KSignalRecord*>>> ungroupedBuses_;
    std::vector<std::unique_ptr<KItemUI>> removedItems_;
    std::vector<std::unique_ptr<KItemUI>> addedItems_;
    std::vector<std::pair<std::unique_ptr<KItemUI>, std::unique_ptr<KItemUI>>> changedItems_;
    std::vector<RowNote> addedRows_, removedRows_;
};

}  // namespace tpad
