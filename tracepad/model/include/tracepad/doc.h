// The waveform document: the signals of one waveform window, their rows, the
// view items, the undo history, the link to a running simulation and the
// .sbw file that it reads and writes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "tracepad/container.h"
#include "tracepad/eventscache.h"
#include "tracepad/host.h"
#include "tracepad/items.h"
#include "tracepad/selection.h"
#include "tracepad/signal.h"
#include "tracepad/types.h"
#include "tracepad/valuebuffer.h"

namespace plat {
class OutputSet;
class TemporaryEntry;
}  // namespace plat

namespace tpad {

class KWVUndoItem;
class KDoc;

// New values of scalar elements, by time (equal times in insertion order).
struct KEventEntry {
    int32_t element = 0;
    std::vector<uint8_t> value;
};
using KEventList = std::multimap<int64_t, KEventEntry>;

// The values one editing operation writes, split into scalar elements.
class KEventChangeSet {
public:
    KEventChangeSet(KDoc& doc, bool withFlag) : flag(withFlag), doc_(doc) {}
    // value holds the signal's whole value (size bytes); false when size is
    // not the signal's total size.
    bool AddValue(int id, int64_t time, const uint8_t* value, int size);
    void AddSignal(int id);

    bool flag;
    KEventList values;
    std::set<int> elements;

private:
    KDoc& doc_;
};

// An add batch.
struct KAddedSignals {
    std::vector<int> ids;
    uint8_t flag = 0;
};

// A signal description for AddSignal.
struct KSignalDescription {
    std::string fullName;
    int16_t shape = -1, radix = -1, height = -1;
    int32_t color = -1;
    int typeId = 0;
};

// The events writer: writes the value changes of recorded leaves.
class KStoreEvents {
public:
    explicit KStoreEvents(KDoc& doc) : doc_(doc) {}
    void AddSignal(int id, bool writeEndValue);
    // Leaves that the stream cannot take (no type, not declared) are left out.
    void SetWritable(std::set<int> leaves) {
        writable_ = std::move(leaves);
        restricted_ = true;
    }
    void Run(int64_t from, int64_t end, int64_t limit, KEventList* values, const std::set<int>* ids,
             std::map<int, KValueBuffer>* lastValues, KEventsStreamWriter& writer);

private:
    KDoc& doc_;
    std::map<int, bool> leaves_;
    std::set<int> writable_;
    bool restricted_ = false;
};

class KDoc : public ISignalsContainer {
public:
    explicit KDoc(IDocHost* host = nullptr);
    ~KDoc() override;
    KDoc(const KDoc&) = delete;
    KDoc& operator=(const KDoc&) = delete;

    // ---- surroundings ------------------------------------------------------
    void SetSimulator(ISimulator* simulator) { simulator_ = simulator; }
    void SetStimulusManager(IStimulusManager* manager) { stimManager_ = manager; }
    void SetDesignBrowser(IDesignBrowser* browser) { designBrowser_ = browser; }
    IDocHost& Host() { return *host_; }

    // ---- signals container ---------------------------------------------------
    KSignalRecord* GetSignal(int id) override;
    bool HasSignal(int id) override { return signals_.count(id) != 0; }
    std::vector<int> AllSignalIds() override;
    KValuePool* GetValuePool() override { return valuePool_; }
    KEventsCache* GetEventsCache() override { return &eventsCache_; }
    const KTypesManager& Types() const override { return types_; }
    KTypesManager& Types() { return types_; }
    std::string GetSignalValueText(int id, const KValueBuffer& value) override;
    bool IsSimulatorReady() override;
    KTimeStamp GetSimulatorTime() override;
    bool ReadSimulatorValue(int id, KValueBuffer& out) override;

    int FindSignal(const std::string& fullName) const;
    void GetRelatedSignals(int id, std::vector<int>& out);
    std::string GetSignalFullName(int id) const;
    std::string GetSignalQualifiedName(int id) const;
    std::string GetSignalPath(int id) const;
    const KPathTable& GetPathTable() const { return paths_; }
    int GetPathIndex(const std::string& path);
    std::string GetDeclarationText(int id);
    std::string GetSignalTypeInfo(int id);
    int GetSignalShape(int id);
    void RenameSignal(KSignalRecord* record, const std::string& newFullName);
    void SetSignalPath(KSignalRecord* record, int pathIndex);
    const std::map<int, KSignalRecord*>& Signals() const { return signals_; }
    void RemoveSignals(const std::vector<int>& ids, bool withElements, bool recordUndo);
    void RemoveItemsInRange(int id, int64_t from, int64_t to);
    void RemoveItemsOfSignal(int id);
    void UpdateMeasurements(int id, int64_t from, int64_t to);
    std::unique_ptr<KAddedSignals> BeginAddSignals();
    KSignalRecord* AddSignal(const KSignalDescription& description, KAddedSignals& batch);
    KSignalRecord* AddSignalRecord(KSignalRecord* record, int typeId, KAddedSignals& batch, bool recordUndo);
    void EndAddSignals(std::unique_ptr<KAddedSignals> batch, uint8_t flag, bool setModified);
    void RefreshSignal(int id);
    void MakeCopyName(std::string& name);
    int64_t SnapTime(int64_t time, int64_t width, int id, bool* snapped);
    int64_t GetEndTime();
    std::string SaveSignalToTempFile(const std::string& fullName);
    void SetRowOrder(const std::vector<int>& rows);
    const std::vector<int>& Rows() const { return rows_; }
    int GetRowCount() const { return int(rows_.size()); }
    KSignalRecord* GetSignalAtRow(int row);
    bool IsDeclaredSignal(int id);
    void SetRunWindow(int64_t start, int64_t length) {
        runStart_ = start;
        runLength_ = length;
    }
    bool SetSignalType(KSignalRecord* record, int typeId);
    void GetRowsBetween(const KWVFRect& rect, std::vector<int>& out);
    KSignalRecord* LoadComparisonSignal(int handle);
    bool HasComparisonSignal(int handle);
    void SetLoadedStream(KEventsStreamReader* reader) { loadedStream_ = reader; }
    KEventsStreamReader* GetLoadedStream() const { return loadedStream_; }
    void ReleaseLoadedStream();
    static std::string GetComparisonName(const std::string& name) { return "COMP_" + name; }
    // Shows every top-level signal as a row, in id order (what the grid
    // does when a document is opened).
    void ShowTopLevelRows();

    // ---- file ----------------------------------------------------------------
    // Opens a document or event stream file; false with error set when it
    // cannot be read (what was loaded stays).
    bool OnOpenDocument(const std::string& path, std::string* error = nullptr);
    // Writes through a temporary beside the target that is renamed into place.
    // With `stage`, the file is written into the set, to go into place with
    // the caller's other outputs when it commits the set.
    bool OnSaveDocument(const std::string& path, std::string* error = nullptr, plat::OutputSet* stage = nullptr);
    bool WriteWaveformFile(const std::string& fileName, int64_t limit, std::string* error = nullptr);
    bool WriteSignalFile(const std::string& fileName, int id, int64_t from);
    bool LoadStreamSignals(KEventsStreamReader& reader, int parentHandle, int parent, int count);
    bool ReadMarkers(KEventsStreamReader& reader, std::string* error = nullptr);
    const std::string& PathName() const { return pathName_; }
    const std::string& SavedTempPath() const { return savedTempPath_; }
    // A fresh temporary file name ("wfv" in the temporary folder); the
    // document removes the files it made when it goes.
    std::string NewTempFileName();

    // ---- design information and simulation link ------------------------------
    std::string GetDesignName();
    bool IsSimulationActive() const { return simLinked_ && resultsStream_; }
    KTimeStamp GetSimulationStamp() const { return simStamp_; }
    bool CanEditSignals(int64_t from, int64_t to, const std::vector<int>& ids);
    bool CanEditSignal(int64_t from, int64_t to, int id);
    bool CheckEditSignal(int64_t from, int64_t to, int id);
    void LinkSimulation();
    void OnSimulationAdvanced();
    void UnlinkSimulation();
    void BindSignalHandles(const std::string& name, const std::string& handles);
    void OnSignalChanged(const std::string& name);
    void UpdateStimulatorText(const std::string& name);
    std::string GetStimulatorText(int id);
    bool GetInitialRange(int64_t& start, int64_t& length);
    KSignalRecord* CreateVirtualBus(const std::vector<KSignalRecord*>& members);
    void UngroupVirtualBuses(const std::vector<KSignalRecord*>& buses);
    bool IsSimulatorLinked() const { return simLinked_; }
    void ToggleSimulatorLink();
    // Applies the stimulators kept in the document to the running
    // simulation; see the .cpp for when the user is asked.
    void ApplyDocumentStimulators();
    bool IsSignalInSimulation(int id);
    std::string GetDataDirectory();
    bool IsInsertMode() const { return insertMode_; }
    void ToggleInsertMode();
    bool HaveEventsChanged() const { return eventsChanged_; }
    std::string GetSimulatorTypeInfo(const std::string& name);
    void AddSignals(const std::vector<KSignalRecord*>& records, bool notify, bool buildElements, bool recordUndo,
                    std::vector<int>* newIds);
    void ReinsertSignal(KSignalRecord* record, int parentId, std::vector<int>* ids);
    KEventsStreamReader* ResultsStream() const { return resultsStream_; }

    // ---- events editor -------------------------------------------------------
    void ApplyChanges(int64_t from, int64_t to, KEventChangeSet& changes, bool insert);
    void RemoveInterval(int64_t from, int64_t to, const std::set<int>& ids);
    void ResetSignal(int id);
    std::vector<KSignalRecord*> ScalarElements(KSignalRecord* record);
    int TopLevelOf(int id);

    // ---- items ---------------------------------------------------------------
    int AddItem(std::unique_ptr<KItemUI> item, int key, bool notify);
    void RemoveItem(int key);
    void RemoveItems(const std::vector<int>& keys);
    int UpdateItem(KItemUI* item, const KItemUI& source);
    KItemUI* FindItem(int key);
    void RemoveMarkedItems();
    const std::map<int, std::unique_ptr<KItemUI>>& Items() const { return items_; }
    KSelectionUI& Selection() { return selection_; }
    KSignalRowManager& GetRowManager(int id);

    // ---- undo ----------------------------------------------------------------
    static constexpr int kUndoRing = 256;
    void Undo();
    bool CanUndo() const;
    void Redo();
    bool CanRedo() const;
    void BeginRecord();
    void CommitRecord();
    void CancelRecord();
    void ClearHistory();
    KWVUndoItem* GetOpenRecord() const { return openUndo_; }
    void SetClearUndoAfterCommit() { clearUndoAfterCommit_ = true; }

    // ---- messages and title --------------------------------------------------
    void Report(int target, int level, const std::string& text);
    void UpdateAllViews(const KHint& hint) { host_->UpdateAllViews(hint); }
    void Hint(int code, std::vector<int> ids = {}, uint8_t flag = 0);
    void UpdateTitle();
    void SetModified(bool modified);
    bool IsModified() const { return modified_; }
    void SetTitle(const std::string& title) { title_ = title; }
    const std::string& Title() const { return title_; }

    // Registration of a record under a parent (or at the top with parent 0).
    int RegisterSignal(KSignalRecord* record, KSignalRecord* parent);

private:
    friend class KWVUndoItem;
    friend class KStoreEvents;

    void RebuildIndexes();
    void RefreshResults();
    // Takes the records below record into reuse, each with a reference.
    void CollectReusable(KSignalRecord* record, std::map<std::string, KSignalRecord*>& reuse, int depth = 0);
    // Takes an item out of the container, its row and the selection.
    std::unique_ptr<KItemUI> DetachItem(int key);
    void DropSignals(const std::set<int>& dropped);
    void BuildElements(KSignalRecord* record, std::map<std::string, KSignalRecord*>& reuse, KAddedSignals* batch,
                       std::vector<int>* created, int depth);
    void TidyVirtualBuses();
    void RefreshSignals(const std::vector<int>& ids, bool pendingRule, std::vector<int>& added,
                        std::vector<int>& removed);
    void RetypeSignal(KSignalRecord* record, int newType, std::vector<int>& added, std::vector<int>& removed,
                      std::vector<int>& droppedIds);
    void CheckAgainstDesign(KSignalRecord* record);
    void ModeFromDesign(KSignalRecord* record);
    // The entry values of the segments that start within [from, to].
    void RefreshEntryValues(KSignalRecord* record, int64_t from, int64_t to);
    void RebindSignalsToFile(const std::string& path);
    void DropInvalidatedMeasurements(int64_t from, int64_t to);
    bool EditRangeAllowed(int64_t from, int64_t to);
    std::string ElementFullName(KSignalRecord* parent, const std::string& ownPart);
    void SplitIntoRecord(KSignalRecord* record, const std::string& text);
    void RegisterTop(KSignalRecord* record);

    IDocHost defaultHost_;
    IDocHost* host_;
    ISimulator* simulator_ = nullptr;
    IStimulusManager* stimManager_ = nullptr;
    IDesignBrowser* designBrowser_ = nullptr;

    int64_t runStart_ = 0, runLength_ = 0;
    int32_t nextBusHandle_ = -2;
    std::string savedTempPath_;
    bool initialized_ = false;
    bool eventsChanged_ = false;
    std::unordered_map<int, std::unique_ptr<KSignalRowManager>> rowManagers_;
    std::map<int, KSignalRecord*> signals_;
    std::vector<int> rows_;
    std::unordered_map<std::string, int> namesIndex_;
    std::unordered_map<std::string, int> upperNamesIndex_;
    int nextSignalId_ = 1;
    KPathTable paths_;
    int nextPathIndex_ = 1;
    KTypesManager types_;
    KSignalRecord* rootSignal_;
    KTimeStamp simStamp_;
    std::array<KWVUndoItem*, kUndoRing> undoRing_{};
    uint32_t undoPosition_ = 0;
    int32_t redoCount_ = 0;
    bool redoValid_ = false;
    KWVUndoItem* openUndo_ = nullptr;
    int undoNesting_ = 0;
    bool insertMode_ = true;
    KValuePool* valuePool_;
    KEventsStreamReader* resultsStream_ = nullptr;
    int64_t lastSimUpdate_ = 0;
    bool clearUndoAfterCommit_ = false;
    bool simLinked_ = true;
    KEventsCache eventsCache_;
    std::unordered_map<int, int> loadedIds_;
    KEventsStreamReader* loadedStream_ = nullptr;
    int32_t lastItemKey_ = 0;
    std::map<int, std::unique_ptr<KItemUI>> items_;
    KSelectionUI selection_;
    bool modified_ = false;
    std::string pathName_;
    std::string title_ = "Untitled";
    std::vector<std::string> tempFiles_;
    // The same, watched so that SIGINT and SIGTERM remove them too.
    std::vector<plat::TemporaryEntry*> tempEntries_;
    void KeepTempFile(const std::string& name);
};

// The name split of a full name: path, name, suffix (all empty when the
// text does not have the form).
struct KSignalName {
    std::string path, name, suffix;
};
KSignalName SplitSignalName(const std::string& fullName);

}  // namespace tpad
