// The mouse modes of the signals pane: the common base (value tips,
// automatic scrolling at the edges), select, measurement, zoom and edit
// modes, and the modes that exist for one drag each (event edges, logic
// levels, selected items).  Every edit is one undo step of the document.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform_window/clipboard.h"
#include "platform_window/menu.h"
#include "tracepad/panes/signalsview.h"

namespace tpad {

// Command ids of the pane's menus.
namespace cmd {
inline constexpr uint32_t kProperties = 1;
inline constexpr uint32_t kCut = 2;
inline constexpr uint32_t kCopy = 3;
inline constexpr uint32_t kDelete = 5;
inline constexpr uint32_t kPaste = 4;
inline constexpr uint32_t kZoomIn = 15;
inline constexpr uint32_t kZoomOut = 16;
inline constexpr uint32_t kZoomInLens = 131;
inline constexpr uint32_t kZoomOutLens = 129;
inline constexpr uint32_t kZoom10ns = 32773;  // .. 32777 for 100 us
inline constexpr uint32_t kZoom100us = 32777;
inline constexpr uint32_t kSelectMode = 32783;
inline constexpr uint32_t kMeasurementMode = 32784;
inline constexpr uint32_t kGoTo = 32785;
inline constexpr uint32_t kFind = 32899;
inline constexpr uint32_t kAddCursor = 32914;
inline constexpr uint32_t kEditMode = 32916;
inline constexpr uint32_t kZoomMode = 32937;
inline constexpr uint32_t kInsertComment = 32950;
inline constexpr uint32_t kClearAfterCursor = 33016;
inline constexpr uint32_t kFill = 32996;
inline constexpr uint32_t kStretch = 32997;
}  // namespace cmd

// Cursor ids of the modes.
namespace cursor {
inline constexpr int kArrow = 0x7F00;
inline constexpr int kCross = 32515;
inline constexpr int kSizeWE = 32644;
inline constexpr int kSizeNS = 32645;
inline constexpr int kSizeAll = 32646;
inline constexpr int kMeasure = 181;
inline constexpr int kMeasureNear = 182;
inline constexpr int kZoomIn = 131;
inline constexpr int kZoomOut = 129;
inline constexpr int kZoomNo = 132;
inline constexpr int kZoomDrag = 130;
inline constexpr int kToggle = 194;
inline constexpr int kAutoScroll = 150;  // plus the direction mask
}  // namespace cursor

// A pop-up menu item (no text and id: a separator).
inline plat::win::MenuTemplateItem MenuItem(std::string text = {}, uint32_t id = 0,
                                            std::vector<plat::win::MenuTemplateItem> popup = {}) {
    return plat::win::MenuTemplateItem{std::move(text), id, 0, std::move(popup)};
}

// Hands the document's refusals and questions to whoever shows them (the
// error tip at the mouse, a beep); tests read what was said.
struct KModeFeedback {
    std::vector<std::string> tips;
    int beeps = 0;
};

class KSVBasicMode : public KSignalsMode {
public:
    KSVBasicMode(KSignalsView* pane, int cursor = kArrowCursor, int command = -1);
    ~KSVBasicMode() override;

    KSignalsView& Pane() const { return *pane_; }

    // Directions: 1 up, 2 right, 4 down, 8 left; 0 inside the 10-pixel
    // margin or where the pane cannot scroll.
    int GetAutoScrollDirection(Point client);
    // Low byte horizontal, high byte vertical, 0xFF for none; pages with Ctrl.
    static int ScrollCodeFromDirection(int direction, bool pages);
    bool AutoScrolling() const { return autoScroll_; }
    // The common mouse tracking: true when the event was consumed (a press
    // in the margin starts automatic scrolling, the release stops it).
    bool TrackMouse(uint32_t message, const KWVFPoint& point);
    // The value tip: "value at time" of the event nearest the point (within
    // 5 pixels); false when none is near.
    bool GetTipText(const KWVFPoint& point, std::string& out);
    // The text of the data tip shown during drags ("" when hidden).
    const std::string& DataTip() const { return dataTip_; }

    void Deactivate(Wnd* pane, KSignalsMode* next) override;
    void OnKillFocus(Wnd* pane) override;
    void OnLButtonDown(Wnd* pane, uint32_t modifiers, const KWVFPoint& point) override;
    void OnLButtonUp(Wnd* pane, uint32_t modifiers, const KWVFPoint& point) override;
    void OnMouseMove(Wnd* pane, uint32_t modifiers, const KWVFPoint& point) override;
    void OnTimer(Wnd* pane, uint32_t id) override;

    static KModeFeedback feedback;

protected:
    Point ClientCursor() const;
    void StopAutoScroll();
    void ShowTip(std::string text) { dataTip_ = std::move(text); }
    void HideTip() { dataTip_.clear(); }
    // Tells every view of the document that the time scale changed and the
    // waves must be drawn again.
    void UpdateViewsAfterZoom();
    // The range tip "from - to\r\n(length)".
    static std::string RangeTip(int64_t a, int64_t b, int precision);
    // Draws the inverted band between two pixel columns over the whole pane.
    static void DrawBand(plat::draw::DC& dc, int x0, int x1);
    void InvalidateBand(int x0, int x1);
    // Shows a pop-up menu at the cursor and runs the chosen command on the
    // pane.
    void TrackMenu(const std::vector<plat::win::MenuTemplateItem>& items);

    KSignalsView* pane_;

private:
    bool autoScroll_ = false;
    std::string dataTip_;
};

class KSelectMode : public KSVBasicMode {
public:
    explicit KSelectMode(KSignalsView* pane) : KSVBasicMode(pane, kArrowCursor, int(cmd::kSelectMode)) {}
    void OnLButtonDown(Wnd* pane, uint32_t modifiers, const KWVFPoint& point) override;
    uint32_t OnDragOver(Wnd* pane, uint32_t keys, const KWVFPoint& point) override;
    void OnContextMenu(Wnd* pane, int flag, const KWVFPoint& point) override;
    bool OnCommand(Wnd* pane, uint32_t command) override;
    bool OnUpdateCmdUI(Wnd* pane, uint32_t command, KCmdUI& ui) override;
    int64_t ContextTime() const { return contextTime_; }

private:
    int64_t contextTime_ = 0;
    int contextSignal_ = 0;
};

class KMeasurementMode : public KSVBasicMode {
public:
    explicit KMeasurementMode(KSignalsView* pane)
        : KSVBasicMode(pane, cursor::kMeasureNear, int(cmd::kMeasurementMode)) {}
    void Activate(Wnd* pane, KSignalsMode* previous) override;
    void Deactivate(Wnd* pane, KSignalsMode* next) override;
    void OnLButtonDown(Wnd* pane, uint32_t modifiers, const KWVFPoint& point) override;
    uint32_t OnDragEnter(Wnd* pane, uint32_t keys, const KWVFPoint& point) override;
    uint32_t OnDragOver(Wnd* pane, uint32_t keys, const KWVFPoint& point) override;
    void OnDragLeave(Wnd* pane) override;
    bool OnDrop(Wnd* pane, uint32_t effect, uint32_t modifiers, const KWVFPoint& point) override;
    int GetCursorID(Wnd* pane) override;
    void OnDraw(Wnd* pane, plat::draw::DC& dc) override;
    bool OnUpdateCmdUI(Wnd* pane, uint32_t command, KCmdUI& ui) override;
    bool BandShown() const { return bandShown_; }

private:
    void HideBand();
    int64_t startTime_ = 0;
    int startSignal_ = 0;
    int x0_ = 0, x1_ = 0;
    bool bandShown_ = false;
};

class KZoomMode : public KSVBasicMode {
public:
    explicit KZoomMode(KSignalsView* pane) : KSVBasicMode(pane, cursor::kZoomIn, int(cmd::kZoomMode)) {}
    void Activate(Wnd* pane, KSignalsMode* previous) override;
    void OnLButtonDown(Wnd* pane, uint32_t modifiers, const KWVFPoint& point) override;
    void OnLButtonDblClk(Wnd* pane, uint32_t modifiers, const KWVFPoint& point) override;
    void OnKeyDown(Wnd* pane, uint32_t key, int repeat, uint32_t modifiers) override;
    void OnKeyUp(Wnd* pane, uint32_t key, int repeat, uint32_t modifiers) override;
    uint32_t OnDragEnter(Wnd* pane, uint32_t keys, const KWVFPoint& point) override;
    uint32_t OnDragOver(Wnd* pane, uint32_t keys, const KWVFPoint& point) override;
    void OnDragLeave(Wnd* pane) override;
    bool OnDrop(Wnd* pane, uint32_t effect, uint32_t modifiers, const KWVFPoint& point) override;
    int GetCursorID(Wnd* pane) override;
    void OnContextMenu(Wnd* pane, int flag, const KWVFPoint& point) override;
    void OnDraw(Wnd* pane, plat::draw::DC& dc) override;
    bool OnCommand(Wnd* pane, uint32_t command) override;
    bool OnUpdateCmdUI(Wnd* pane, uint32_t command, KCmdUI& ui) override;

private:
    void Click(uint32_t modifiers, int64_t time);
    int64_t contextTime_ = 0;
    int64_t startTime_ = 0;
    int x0_ = 0, x1_ = 0;
    bool bandShown_ = false;
};

// What the fill and stretch commands open: the edit mode asks its host
// (tests answer without windows).
struct KEditDialogs {
    std::function<bool(KSignalsView&)> fill;
    std::function<bool(KSignalsView&)> stretch;
};

class KEditMode : public KSVBasicMode {
public:
    explicit KEditMode(KSignalsView* pane) : KSVBasicMode(pane, kArrowCursor, int(cmd::kEditMode)) {}
    void Activate(Wnd* pane, KSignalsMode* previous) override;
    void Deactivate(Wnd* pane, KSignalsMode* next) override;
    void OnKeyDown(Wnd* pane, uint32_t key, int repeat, uint32_t modifiers) override;
    void OnKeyUp(Wnd* pane, uint32_t key, int repeat, uint32_t modifiers) override;
    void OnLButtonDblClk(Wnd* pane, uint32_t modifiers, const KWVFPoint& point) override;
    void OnLButtonDown(Wnd* pane, uint32_t modifiers, const KWVFPoint& point) override;
    void OnMouseMove(Wnd* pane, uint32_t modifiers, const KWVFPoint& point) override;
    uint32_t OnDragEnter(Wnd* pane, uint32_t keys, const KWVFPoint& point) override;
    uint32_t OnDragOver(Wnd* pane, uint32_t keys, const KWVFPoint& point) override;
    void OnDragLeave(Wnd* pane) override;
    bool OnDrop(Wnd* pane, uint32_t effect, uint32_t modifiers, const KWVFPoint& point) override;
    int GetCursorID(Wnd* pane) override;
    void OnContextMenu(Wnd* pane, int flag, const KWVFPoint& point) override;
    void OnDraw(Wnd* pane, plat::draw::DC& dc) override;
    bool OnCommand(Wnd* pane, uint32_t command) override;
    bool OnUpdateCmdUI(Wnd* pane, uint32_t command, KCmdUI& ui) override;

    const KWVFPoint& Caret() const { return caret_; }
    void SetCaret(const KWVFPoint& p);
    // The toggle of Shift+click and Space: a pulse of the next value 4
    // pixels wide at the point (edges before and after the waveform).
    void ToggleAt(const KWVFPoint& point);
    // Writes '0' or '1' for one grid cell at the caret (the opposite value at
    // the cell's end) and moves the caret to the cell's end.
    void ValueAtCaret(char key);
    KEditDialogs dialogs;
    bool RangeDragging() const { return rangeShown_; }

private:
    void CursorClick(const KWVFPoint& point);
    void RunTemporary(std::unique_ptr<KSignalsMode> mode, Point press);
    void PrepareRange(const KWVFPoint& a, const KWVFPoint& b, KWVFRect& out);
    void SetSelection(const KWVFRect& r);
    void ClearAfterCursor();
    bool PasteAtCaret();
    KWVFRect dragRect_;
    Rect xorRect_;
    bool rangeShown_ = false;
    KWVFPoint caret_;
    KWVFPoint keyAnchor_;
    int64_t menuTime_ = 0;
    std::unique_ptr<KSignalsMode> temporary_;
    std::vector<std::unique_ptr<KSignalsMode>> retired_;
};

// The next value a toggle writes over `value` (empty: no value) for the
// signal's type: '0' and '1' swap (anything else becomes '0'), other
// scalars count up (enumerations wrap), composites change their last
// element.
std::vector<uint8_t> NextToggleValue(KDoc& doc, int id, const std::vector<uint8_t>& value);

// Drags one edge of a signal along time: overwrite writes the grabbed value
// from the drop time, insert opens or closes time so that everything from
// the edge on moves.
class KDragEventsMode : public KSignalsMode {
public:
    KDragEventsMode(KSignalsView* pane, bool insert) : KSignalsMode(pane), pane_(pane), insert_(insert) {}
    // Finds the edge within 3 pixels of the press; false when none.
    bool PrepareDrag(const KWVFPoint& press);
    uint32_t OnDragEnter(Wnd* pane, uint32_t keys, const KWVFPoint& point) override;
    uint32_t OnDragOver(Wnd* pane, uint32_t keys, const KWVFPoint& point) override;
    void OnDragLeave(Wnd* pane) override;
    bool OnDrop(Wnd* pane, uint32_t effect, uint32_t modifiers, const KWVFPoint& point) override;
    void OnDraw(Wnd* pane, plat::draw::DC& dc) override;
    int64_t GrabbedTime() const { return grabbed_; }

private:
    void InvalidateMarker();
    KSignalsView* pane_;
    bool insert_;
    int signal_ = 0;
    int64_t grabbed_ = 0;
    int64_t next_ = -1;  // the next edge's time, -1 none
    int64_t drop_ = 0;
    bool shown_ = false;
};

// Drags the level of one value segment of a logic signal up or down, cut to
// the grid cell of the press.
class KDragValuesMode : public KSignalsMode {
public:
    KDragValuesMode(KSignalsView* pane, const KWVFPoint& press, int64_t segStart, int64_t segEnd);
    uint32_t OnDragOver(Wnd* pane, uint32_t keys, const KWVFPoint& point) override;
    void OnDragLeave(Wnd* pane) override;
    bool OnDrop(Wnd* pane, uint32_t effect, uint32_t modifiers, const KWVFPoint& point) override;
    void OnDraw(Wnd* pane, plat::draw::DC& dc) override;
    int64_t SegStart() const { return segStart_; }
    int64_t SegEnd() const { return segEnd_; }
    int Level() const { return level_; }

private:
    KSignalsView* pane_;
    int signal_;
    int64_t segStart_, segEnd_;
    int level_ = 0;
    int bandBottom_ = 0;
    int rowTop_ = 0;
    bool changed_ = false;
};

// Moves the selected view items with the mouse; one undo step per drop.
class KDragMode : public KSVBasicMode {
public:
    explicit KDragMode(KSignalsView* pane) : KSVBasicMode(pane) {}
    void Prepare(const KWVFPoint& press);
    uint32_t OnDragEnter(Wnd* pane, uint32_t keys, const KWVFPoint& point) override;
    uint32_t OnDragOver(Wnd* pane, uint32_t keys, const KWVFPoint& point) override;
    void OnDragLeave(Wnd* pane) override;
    bool OnDrop(Wnd* pane, uint32_t effect, uint32_t modifiers, const KWVFPoint& point) override;

private:
    void MoveTo(int64_t dt);
    KWVFPoint press_;
    std::map<int, KWVFPoint> start_;  // item key -> position at the press
};

// Waveform data ("WAVEFORM") dragged from another window: pasted onto the
// signal under the mouse at the mouse time, one undo step.  Ctrl copies
// (the paste is the same either way).
class KDragWaveMode : public KSignalsMode {
public:
    explicit KDragWaveMode(KSignalsView* pane);
    // Remembers the mode the drag came over, to give the pane back to it.
    void Activate(Wnd* pane, KSignalsMode* previous) override;
    void OnDragLeave(Wnd* pane) override;
    bool CanAcceptData(Wnd* pane, const plat::win::DataObject& data) override;
    // Entering already shows what a drop there would do.
    uint32_t OnDataEnter(Wnd* pane, const plat::win::DataObject& data, uint32_t keys, const KWVFPoint& point) override {
        return OnDataOver(pane, data, keys, point);
    }
    uint32_t OnDataOver(Wnd* pane, const plat::win::DataObject& data, uint32_t keys, const KWVFPoint& point) override;
    bool OnDataDrop(Wnd* pane, const plat::win::DataObject& data, uint32_t effect, uint32_t modifiers,
                    const KWVFPoint& point) override;

private:
    void ReturnToPrevious(Wnd* pane);
    KSignalsView* pane_;
    uint32_t format_;
    KSignalsMode* previous_ = nullptr;
};

// Signals dragged onto the pane ("WAVEFORMSIGNAL", else "CF_SIGNALS_TYPE"),
// from the grid or another window: added to the document, one undo step;
// the pane then returns to its default mode (also when the drag leaves).
class KDragSignalMode : public KSignalsMode {
public:
    explicit KDragSignalMode(KSignalsView* pane);
    bool CanAcceptData(Wnd* pane, const plat::win::DataObject& data) override;
    void OnDragLeave(Wnd* pane) override;
    bool OnDataDrop(Wnd* pane, const plat::win::DataObject& data, uint32_t effect, uint32_t modifiers,
                    const KWVFPoint& point) override;
    const std::string& LastError() const { return error_; }

private:
    KSignalsView* pane_;
    std::vector<uint32_t> formats_;
    std::string error_;
};

// Cut and Delete of the selected time range: the range's rows lose its
// times (what follows moves back, as the document's interval removal
// does) and the items inside it; Cut first copies the range ("WAVEFORM"
// and the pictures).  One undo step each; false when no range is selected
// or the rows cannot be edited there.
bool DeleteRange(KSignalsView& pane);
bool CutRange(KSignalsView& pane, plat::win::Clipboard& clipboard);
bool CanDeleteRange(KSignalsView& pane);

// The item under a point within a tolerance of pixels, or null.
KItemUI* HitTestItem(KSignalsView& pane, const KWVFPoint& point, int tolerance);

// Registers the modes of a signals pane: select (the default), zoom,
// measurement, edit, the item drag mode and the in-place value and comment
// editors.
void AddStandardModes(KSignalsView& pane);
// Edits a comment in place (a new one with all its text selected).
bool EditComment(KSignalsView& pane, KItemUI* item, bool isNew);

}  // namespace tpad
