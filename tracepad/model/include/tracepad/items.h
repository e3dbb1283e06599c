// View items (comments, measurements, difference marks) as data, and the
// item rows above a signal's waveform that hold them.  Drawing belongs to
// the panes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tracepad/times.h"

namespace tpad {

// A position on the signals pane in waveform terms.
struct KWVFPoint {
    int32_t signal = 0;
    int32_t anchor = -1;  // an item row (0 or more), or -1/-2/-3
    int32_t dy = 0;
    int64_t time = 0;
    int32_t dx = 0;
    friend bool operator==(const KWVFPoint& a, const KWVFPoint& b) {
        return a.signal == b.signal && a.anchor == b.anchor && a.dy == b.dy && a.time == b.time && a.dx == b.dx;
    }
};

struct KWVFRect {
    KWVFPoint topLeft, bottomRight;
    bool IsEmpty() const { return topLeft == KWVFPoint{} && bottomRight == KWVFPoint{}; }
};

class KItemUI;
class KWaveComment;
class KEventsExtent;
class KDifferenceMark;

class IVisitor {
public:
    virtual ~IVisitor() = default;
    // Each passes the call on to Visit.
    virtual void VisitComment(KWaveComment* item);
    virtual void VisitEventsExtent(KEventsExtent* item);
    virtual void VisitDifferenceMark(KDifferenceMark* item);
    virtual void Visit(KItemUI*) {}
};

class KItemUI {
public:
    static constexpr uint32_t kShown = 0x1;
    static constexpr uint32_t kSelected = 0x10000;
    static constexpr uint32_t kDragged = 0x20000;
    static constexpr uint32_t kMarked = 0x80000;
    static constexpr uint32_t kHidden = 0x100000;

    KItemUI() = default;
    KItemUI(const KItemUI& other) = default;
    virtual ~KItemUI() { index = 0; }

    int32_t index = 0;
    uint32_t flags = 0;
    KWVFRect bounds;

    virtual void Accept(IVisitor& visitor) {}
    // A new default item for kinds that do not copy themselves.
    virtual std::unique_ptr<KItemUI> Clone() const { return std::make_unique<KItemUI>(); }
    virtual KWVFPoint GetPosition() const { return bounds.topLeft; }
    virtual void SetPosition(const KWVFPoint& p) { bounds.topLeft = p; }
    virtual void RecalcBounds() {}
    void MarkForRemoval() { SetMarked(true); }
    void SetSelected(bool on) { SetFlags(on ? kSelected : 0, kSelected); }
    void SetDragged(bool on) { SetFlags(on ? kDragged : 0, kDragged); }
    void SetMarked(bool on) { SetFlags(on ? kMarked : 0, kMarked); }
    void SetFlags(uint32_t value, uint32_t mask) { flags = (flags & ~mask) | (value & mask); }
    void Hide() { flags |= kHidden; }
    void Show() { flags &= ~kHidden; }
    bool IsSelected() const { return (flags & kSelected) != 0; }
    bool IsMarked() const { return (flags & kMarked) != 0; }
    // The signals the item lies on (a measurement has two).
    virtual std::set<int> Signals() const { return {GetPosition().signal}; }
};

class KWaveComment final : public KItemUI {
public:
    std::string text;
    int32_t textWidth = 0, textHeight = 0, tabStopWidth = 0;
    KWVFPoint savedPosition;

    void Accept(IVisitor& v) override { v.VisitComment(this); }
    std::unique_ptr<KItemUI> Clone() const override { return std::make_unique<KWaveComment>(*this); }
    void SetPosition(const KWVFPoint& p) override {
        bounds.topLeft = p;
        savedPosition = p;
    }
};

// The difference record a comparison shares between the marks of one signal.
struct KDifferenceInfo {
    void* owner = nullptr;
    int32_t refCount = 0;
    int32_t signal = 0;
};

class KDifferenceMark final : public KItemUI {
public:
    KDifferenceMark() = default;
    KDifferenceMark(int signal, int64_t from, int64_t to);
    // Copies hold their own reference to the record.
    KDifferenceMark(const KDifferenceMark& other);
    ~KDifferenceMark() override;
    KDifferenceInfo* AttachInfo(KDifferenceInfo* info);
    KDifferenceInfo* Info() const { return info_; }

    void Accept(IVisitor& v) override { v.VisitDifferenceMark(this); }
    void SetPosition(const KWVFPoint& p) override {
        bounds.topLeft = p;
        RecalcBounds();
    }
    void RecalcBounds() override;

private:
    KDifferenceInfo* info_ = nullptr;
};

class KEventsExtent final : public KItemUI {
public:
    KEventsExtent(int64_t time1, int64_t time2, int signal1, int signal2);
    KEventsExtent(const KWVFPoint& start, const KWVFPoint& end);

    std::string label;
    KWVFPoint start, end;

    void Accept(IVisitor& v) override { v.VisitEventsExtent(this); }
    std::unique_ptr<KItemUI> Clone() const override { return std::make_unique<KEventsExtent>(*this); }
    KWVFPoint GetPosition() const override { return start; }
    void SetPosition(const KWVFPoint& p) override { start = p; }
    void RecalcBounds() override;
    bool SetEndPoint(const KWVFPoint& point, int64_t time);
    std::set<int> Signals() const override { return {start.signal, end.signal}; }
};

// Copies one item's contents into another of the same kind.
class KItemDuplicator final : public IVisitor {
public:
    explicit KItemDuplicator(const KItemUI& source) : source_(source) {}
    void VisitComment(KWaveComment* item) override;
    void VisitEventsExtent(KEventsExtent* item) override;
    void VisitDifferenceMark(KDifferenceMark* item) override;

private:
    const KItemUI& source_;
};

// One item row of a signal.
class KSignalRow {
public:
    explicit KSignalRow(int h) : height(h) {}
    int32_t height;
    int32_t offset = 0;
    int32_t id = 0;
    std::map<int32_t, KItemUI*> items;  // by item index, not owned
};

class KDoc;
class KSignalRecord;

class KSignalRowManager {
public:
    int AddRow(KDoc& doc, int height, KSignalRecord& record);
    int EnsureRows(KDoc& doc, int height, KSignalRecord& record, int id);
    bool HasRow(int id) const { return rows_.count(id) != 0; }
    void RemoveRow(KDoc& doc, int id, KSignalRecord& record);
    void AddItem(KDoc& doc, KItemUI& item, KSignalRecord& record);
    void RemoveItem(KDoc& doc, KItemUI& item, KSignalRecord& record);
    int GetRowOffset(int id) const;
    int GetRowIndex(int id) const;
    // The row holding an item, or -1.
    int RowOf(const KItemUI& item) const;
    void RecomputeOffsets();
    const std::map<int32_t, std::unique_ptr<KSignalRow>>& Rows() const { return rows_; }

private:
    int32_t nextId_ = 0;
    std::map<int32_t, std::unique_ptr<KSignalRow>> rows_;
};

// Timer cursor lines: times under ids that are never reused (drawing and
// the saved pixel columns belong to the panes).
class KCursorManager {
public:
    int AddCursor(int64_t time);
    void SelectCursor(int id);
    int GetSelectedCursor() const;
    int64_t GetSelectedCursorTime() const;
    int FindCursorInRange(int64_t from, int64_t to) const;
    std::vector<int> GetCursorIds() const;
    // -1 for an id that is not there.
    int64_t GetCursorTime(int id) const;
    void SetCursorTime(int id, int64_t time);
    void RemoveCursor(int id);

private:
    std::map<int, int64_t> cursors_;
    int lastId_ = 0;
    int selected_ = 0;
};

}  // namespace tpad
