// The signal grid view of a waveform document: one window holding the
// column header with the time ruler over the waveform area, the grid of
// signal rows, the signals pane beside it and the timers pane under it,
// two scroll bars and the three browse buttons.  It fills the grid from
// the document, follows the document's update hints, shows the values at
// the cursor, sorts, scrolls rows and time together, edits names,
// hierarchies and types in place, adds signals from its last row, keeps
// bookmarks, timer cursors, the caret and the selection, and answers the
// signal, navigation, column and edit commands.  It lives on the headless
// window model; a document window of the desktop makes one per document.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "tracepad/doc.h"
#include "tracepad/grid/smallcontrols.h"
#include "tracepad/grid/rules.h"
#include "tracepad/grid/signalslist.h"
#include "tracepad/panes/config.h"
#include "tracepad/panes/navigator.h"
#include "tracepad/panes/signalsview.h"
#include "tracepad/panes/timersview.h"
#include "tracepad/shell/settings.h"

namespace tpad::grid {

// Command identifiers of the view.
namespace cmd {
enum : uint32_t {
    kPrint = 1, kCut = 2, kCopy = 3, kPaste = 4, kDelete = 5, kSelectAll = 6, kUndo = 7, kRedo = 8,
    kToggleBookmark = 11, kNextBookmark = 12, kPrevBookmark = 13, kRemoveBookmarks = 14,
    kZoomIn = 15, kZoomOut = 16, kWholeTiming = 19, kProperties = 20, kRefresh = 21, kFind2 = 23,
    kChooser = 1006, kGoTo = 32785, kStimulators = 32788, kColumnFirst = 32797,
    kFind = 32899, kFindPrev = 32900, kFindNext = 32901, kNextThing = 32902, kPrevThing = 32903,
    kNextPage = 32904, kPrevPage = 32905, kPrevComment = 32910, kNextComment = 32911, kAddSignals = 32915,
    kSortAscending = 32925, kSortDescending = 32926, kUnsorted = 32927, kAlignLeft = 32929, kAlignRight = 32930,
    kAlignCenter = 32931, kBestFit = 32932, kShowIcons = 32933, kInsertComment = 32950, kClearWaveform = 32960,
    kViewDeclaration = 32962, kRemoveColumn = 32972, kBrowsePage = 32974, kBrowseBookmark = 32975,
    kBrowseFind = 32976, kBrowseEvent = 32977, kBrowseComment = 32978, kBrowseDiffMark = 32979, kGoToTime = 32980,
    kMerge = 32983, kSplit = 32984, kClearAll = 32985, kInsertMode = 32986, kColorize = 32987,
    kPrevEvent = 32988, kNextEvent = 32989, kPrevDiffMark = 33004, kNextDiffMark = 33005, kZoomRange = 33010,
    kDataFlow = 33017,
};
}  // namespace cmd

// A menu item as the popup menus list them.
struct KMenuItem {
    uint32_t id = 0;  // 0: a separator
    std::string text;
    bool enabled = true, checked = false;
};

// What the view asks of the user and of the desktop; each is optional.
struct KViewServices {
    // A message box with OK (task modal).
    std::function<void(const std::string& text)> message;
    // A tip beside a point of the screen.
    std::function<void(const std::string& text, Point screen)> errorTip;
    // A popup menu at a screen point: answers the chosen command or 0.
    std::function<uint32_t(const std::vector<KMenuItem>& items, Point screen)> popupMenu;
    // The range dialog of the type editor (see KSignalsList::rangeDialog).
    std::function<bool(int& left, int& right)> rangeDialog;
    // The go-to-time and zoom-range dialogs: true for OK.
    std::function<bool(int64_t& time)> goToTime;
    std::function<bool(int64_t& start, int64_t& end)> zoomRange;
    // The find dialog: the text and whether values (true) or comment texts
    // are searched; false when it is cancelled.
    std::function<bool(std::string& text, bool& values)> find;
    // The file that Print writes its pages into (PDF): false when cancelled.
    std::function<bool(std::string& path)> printTo;
    // The status text.
    std::function<void(const std::string& text)> status;
    // The system's beep (no event in the asked direction).
    std::function<void()> beep;
    // Signal commands the document hands to the host (add, merge, split,
    // stimulators, properties, declaration, data flow): the command and
    // the signals.
    std::function<void(uint32_t command, const std::vector<int>& ids)> signalCommand;
};

class KView : public plat::win::Wnd, private IGridListener {
public:
    static constexpr const char* kClassName = "TracepadGridView";
    static constexpr int kScrollBarSize = 16;  // width of a vertical bar, height of a horizontal one
    static constexpr uint32_t kGridId = 1003, kPaneId = 2015, kTimersId = 2016;

    // The settings are those of the editor (read at initial update, written
    // back when the view goes).
    KView(KDoc& doc, settings::IConfig& config, KViewServices services = {});
    ~KView() override;

    bool CreateView(plat::win::HWND parent, const Rect& rect, uint32_t id);
    // Connects to the document: columns from the settings, one row per
    // signal, the sort, the time range.
    void OnInitialUpdate();
    // An update hint of the document (the host calls it for each view).
    void OnUpdate(const KHint& hint);

    // ---- parts ----
    KDoc& Doc() { return doc_; }
    KSignalsList& Grid() { return grid_; }
    KSignalsView& Pane() { return *pane_; }
    KTimersView& Timers() { return *timers_; }
    INavigatorSV& Navigator() { return nav_; }
    KCursorManager& Cursors() { return cursors_; }
    KWVConfig& PaneConfig() { return paneConfig_; }
    const GridLayout& Layout() const { return layout_; }
    bool Initialised() const { return initialised_; }
    // The header's items: column index of each, left to right, and their widths.
    const std::vector<int>& HeaderItems() const { return headerItems_; }
    int HeaderItemWidth(int column) const;
    int GridWidth() const { return gridWidth_; }
    int RowOf(int id) const;
    const std::vector<int>& ShownSignals() const { return shown_; }
    // The signals of the rows in view, top to bottom.
    std::vector<int> VisibleSignals() const;

    // ---- columns ----
    struct ColumnState {
        int headerFormat = 0, gridFormat = 0, imageMode = 0, width = 0;
        bool visible = false;
        int gridColumn = -1;
    };
    const ColumnState& GetColumn(int c) const { return columns_[size_t(c)]; }
    int SortOrder() const { return sortOrder_; }
    int SortColumn() const { return sortColumn_; }
    int ClickedColumn() const { return clickedColumn_; }
    void SetClickedColumn(int c) { clickedColumn_ = c; }
    void ApplySort(int column, int order);
    void RebuildHeader();
    void BestFit(int column);
    // Header input in the view's client coordinates.
    void HeaderClick(Point client);
    void HeaderRightClick(Point client);
    void HeaderDoubleClick(Point client);
    // Drags the right edge of a column's header item to a width.
    void TrackColumn(int column, int width);
    std::vector<KMenuItem> ColumnMenu();
    std::vector<KMenuItem> SignalMenu();

    // ---- commands ----
    // Runs a command; false when the view does not take it.
    bool OnCommand(uint32_t id);
    // Whether a command is enabled and checked; false when the view does
    // not know it.
    bool UpdateCommand(uint32_t id, bool& enabled, bool& checked);

    // ---- scrolling and time ----
    // Horizontal code in the low byte, vertical in the high byte (0xFF none).
    bool OnScroll(int code, int position, bool doScroll);
    int32_t HScrollPos() const { return hpos_; }
    int32_t HScrollPage() const { return hpage_; }
    int64_t ScrollTotalTime();
    void ScrollToOrigin(int64_t t, bool keepCursor, bool synchronise);
    void GoToTime(int64_t t, bool centre);
    // Shows the span from `start` to `end` across the waveform area.
    void ZoomToRange(int64_t start, int64_t end);
    // The horizontal bar's thumb (client coordinates; empty when the bar
    // is too small for one).
    Rect HThumbRect() const;
    // The vertical bar's thumb (empty while every row is in view).
    Rect VThumbRect() const;
    // The scroll tip: the span in view ("start - end") under the horizontal
    // bar while its thumb is dragged with Shift held.
    KCursorTip& ScrollTip() { return scrollTip_; }
    bool ScrollTipShown() const;
    // Sent to the view when the left button goes up after a scroll: the
    // scroll tip goes.
    static constexpr uint32_t kEndScrollMessage = plat::win::WM_USER + 0x1E5;

    // ---- values, bookmarks, browsing ----
    void FillValues(int64_t t, const std::vector<int>& ids);
    const std::set<int64_t>& Bookmarks() const { return bookmarks_; }
    int BrowseObject() const { return browse_; }
    std::string ButtonTip(int id) const;
    // Searches from the cursor for a value of the selected signals or for a
    // comment's text, and keeps the text for Find Next and Find Previous
    // (what the find dialog asks).
    void FindText(const std::string& text, bool values, bool forward);

    // ---- timer cursors ----
    int AddTimerCursor(int timer);
    int RemoveTimerCursor(int key);
    void SelectTimerCursor(int key);
    int GetSelectedTimerCursor() const { return selectedKey_; }
    int64_t GetTimerCursorTime(int key) const;
    int FindTimerCursor(int64_t from, int64_t to) const;
    void MoveTimerCursor(int key, int64_t t);
    void MoveSelectedCursor(int64_t t);
    int64_t CursorTime() const;
    // The cursor time tip: its text and whether and where it shows.
    const std::string& CursorTipText() const { return tipText_; }
    bool CursorTipShown() const { return tipShown_; }
    int CursorTipX() const { return tipX_; }
    KCursorTip& CursorTip() { return tip_; }
    // The tip of the browse button under the mouse (hidden elsewhere).
    KCursorTip& ButtonTipWindow() { return buttonTip_; }

    // ---- position indicator ----
    void ShowPosition();
    void HidePosition();
    int MarkerX() const { return markerX_; }
    int HighlightedRow() const { return highlighted_; }

    // ---- caret ----
    KWVFPoint GetCaretPosition() const { return caret_; }
    void SetCaretPosition(const KWVFPoint& p);
    void MoveCaretTo(const KWVFPoint& p);
    void HideCaret();
    // Scrolls the rows by a vertical code; a page or an end puts the caret
    // on the first or last row in view.
    void MoveCaret(int code);
    void EnsureVisible(int64_t t, int id);
    bool CaretShown() const { return caretShown_; }

    // ---- selection ----
    int SelectionKind() const { return selectionKind_; }
    void SelectSignals(const std::vector<int>& ids);
    std::vector<int> SelectedSignals() const;
    void ClearSelection();
    bool CanDeleteSelection();
    void DeleteSelection();
    // Whether the selected items hold a comment or a measurement (what
    // Copy and Cut of items take).
    bool HasCopyableItems();
    // Where Paste puts copied items or a copied range: the caret's signal,
    // else the first selected, else the first shown.
    int PasteTarget();

    // ---- editing state ----
    bool EditingState() const { return editingState_; }
    int AddRow() const { return addRow_; }
    const std::vector<std::string>& Messages() const { return messages_; }
    static int& DefaultNameCounter();

    // The whole view drawn into a context (header, ruler, scroll bars,
    // buttons); the children draw themselves.
    void DrawFrame(plat::draw::DC& dc);
    // The ruler with bookmarks in the header's "Signals" item, in
    // waveform-area coordinates.
    void DrawRuler(plat::draw::DC& dc, const Rect& item, bool bookmarks);

    plat::win::LRESULT WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) override;

private:
    // IGridListener
    std::string CellText(int row, int column) override;
    bool OnBeginEdit(int column, int row) override;
    void OnEndEdit(int column, int row) override;
    void OnSelectionChanged() override;
    void OnScrolled(int dy) override;
    void OnExpanding(int row) override;
    void OnExpanded(int row) override;
    void OnKey(uint32_t key) override;
    void OnClick(int row, int column) override;
    void OnDoubleClick(int row, int column) override;
    void OnRightClick(int row, Point screen) override;
    void OnFocus(bool gained) override;
    bool OnBeginMove(int row) override;
    bool OnMoveStep(int row) override;
    void OnEndMove(int row) override;
    void OnBeginDrag(int row) override;

    void CreateChildren();
    void LayoutChildren(int cx, int cy);
    void RecalcTimeRange();
    void SetupHScroll();
    // A scroll of the view's own horizontal bar: scrolls, then shows the
    // scroll tip while Shift and the left button are down.
    void OnHScroll(int code, int position);
    void ShowScrollTip(bool show);
    int32_t ThumbPosAt(int thumbLeft) const;
    int VThumbPosAt(int thumbTop) const;
    void LoadSettings();
    void SaveSettings();
    void AddSignals(const std::vector<int>& ids, bool children);
    void AddRowFor(KSignalRecord* r, int parentRow, int after, bool children);
    void RemoveRows(const std::vector<int>& ids);
    void GiveOrder();
    void SyncPane();
    void Synchronize(int hint, const std::vector<int>& ids = {});
    int SignalImageOf(int id);
    uint32_t SignalColor(const KSignalRecord* r);
    int CompareRows(int rowA, int dataA, int rowB, int dataB);
    void InvalidateRuler();
    void Message(const std::string& text);
    void ShowErrorTip(const std::string& text, Point screen);
    void RefreshRows();
    void EnterEditingState();
    void LeaveEditingState();
    void InsertAddRow();
    void RemoveAddRow();
    void EndNameEdit(int id, int column, int row);
    void EndHierarchyEdit(int id, int column, int row);
    bool AddNewSignal(const std::string& text);
    void BeginTypeEdit(int id);
    void EndTypeEdit(int id);
    void RemoveCompanion(KSignalRecord* r);
    void AdjustRowHeights(const std::vector<int>& ids);
    void ClearWaveforms(const std::vector<int>& ids);
    void Colorize();
    void InsertComment();
    void FindEvent(bool next);
    void FindComment(bool next);
    void FindValue(bool next);
    void FindDiffMark(bool next);
    void Find(bool next);
    void GoToItem(KItemUI* item);
    void StepBookmark(bool next);
    void ChooseBrowseObject(uint32_t id);
    void Zoom(bool in);
    void Print();
    void WholeTiming();
    void Page(bool next);
    void CycleSignalMode(int row);
    void ShowColumnToggle(int column);
    void SetAlignment(int align);
    void MoveTip(int64_t t);
    void MoveMarker(int x);
    int RowPosition(int id);
    bool HasWaveformToClear(const std::vector<int>& ids, bool all);
    void OnMouseInHeader(uint32_t msg, Point p, uint32_t keys);
    // The browse button (its command) at a point of the client area, or 0.
    uint32_t BrowseButtonAt(Point p) const;
    void ShowButtonTip(Point p);

    KDoc& doc_;
    settings::IConfig& config_;
    KViewServices services_;
    KWVConfig paneConfig_;
    INavigatorSV nav_;
    KCursorManager cursors_;
    KSignalsList grid_;
    std::unique_ptr<KSignalsView> pane_;
    std::unique_ptr<KTimersView> timers_;

    KWVFPoint caret_;
    bool caretShown_ = false;
    int selectionKind_ = 0;
    int editState_ = 0;
    std::set<int64_t> bookmarks_;
    std::string findText_;
    bool valueSearch_ = true;
    int gridWidth_ = 0;
    GridLayout layout_{};
    bool initialised_ = false;
    ColumnState columns_[kColumnCount];
    std::vector<int> headerItems_;
    int sortOrder_ = 0, sortColumn_ = 1, clickedColumn_ = -1;
    int browse_ = 32974;
    std::vector<int> shown_;
    uint64_t shownVersion_ = 0;
    std::unordered_map<int, int> rowMap_;
    int markerX_ = -1, highlighted_ = 0;
    bool highlightTimer_ = false;
    struct TimerCursor {
        int cursor = 0, timer = 0;
    };
    std::map<int, TimerCursor> timerCursors_;
    int lastKey_ = 0, selectedKey_ = 0;
    bool newSignalState_ = false;
    bool editingState_ = false;
    int addRow_ = 0;
    int32_t hpos_ = 0, hpage_ = 0;
    int vpos_ = 0, vpage_ = 0, vmax_ = 0;
    KCursorTip tip_;
    KCursorTip buttonTip_;
    KCursorTip scrollTip_;
    // A drag of a bar's thumb: which bar, where in the thumb it was pressed.
    struct ThumbDrag {
        bool on = false, vertical = false;
        int grab = 0;
    } thumbDrag_;
    // Signals dragged from other windows onto the grid are pasted.
    struct GridDrop;
    std::unique_ptr<GridDrop> gridDrop_;
    std::string tipText_;
    bool tipShown_ = false;
    int tipX_ = 0;
    std::vector<std::string> messages_;
    struct Anchor {
        int row = 0, top = 0, bottom = 0, topRow = 0;
    } anchor_;
    struct Neighbours {
        int above = 0, below = 0, aboveTop = 0, belowTop = 0;
    } moveState_;
    struct HeaderDrag {
        int column = -1, startX = 0, startWidth = 0;
    } headerDrag_;
};

}  // namespace tpad::grid
