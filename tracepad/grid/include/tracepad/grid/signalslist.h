// The grid of signal rows beside the waveform pane: rows in a tree (a bus
// over its elements, expanded or collapsed), each with a height, a data
// word (the signal id), a text colour, a state and one cell per column
// (a text, or the text callback, and an image); columns with a format,
// width, image mode and visibility; a selection, a focused row, vertical
// scrolling by rows, sorting with a comparison and back to the insertion
// order, in-place editing of cells (a text editor, and the type editor's
// kept state), and moves of rows by dragging.  It tells its listener of
// what happens; it has no header of its own (the view draws it).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform_draw/dc.h"
#include "platform_window/controls.h"
#include "platform_window/window.h"

namespace tpad::grid {

using plat::win::Point;
using plat::win::Rect;

// What the grid tells its owner.  Rows are handles (0: none).
class IGridListener {
public:
    virtual ~IGridListener() = default;
    // The text of a cell that takes its text from the callback.
    virtual std::string CellText(int row, int column) { return {}; }
    // A cell edit begins: false cancels it.
    virtual bool OnBeginEdit(int column, int row) { return false; }
    virtual void OnEndEdit(int column, int row) {}
    virtual void OnSelectionChanged() {}
    // The rows scrolled vertically by `dy` pixels (negative: the content moved up).
    virtual void OnScrolled(int dy) {}
    virtual void OnExpanding(int row) {}
    virtual void OnExpanded(int row) {}
    virtual void OnKey(uint32_t key) {}
    virtual void OnClick(int row, int column) {}
    virtual void OnDoubleClick(int row, int column) {}
    virtual void OnRightClick(int row, Point screen) {}
    virtual void OnFocus(bool gained) {}
    // Row moves: the first two answer false to refuse.
    virtual bool OnBeginMove(int row) { return true; }
    virtual bool OnMoveStep(int row) { return true; }
    virtual void OnEndMove(int row) {}
    // A press on a row was dragged out of the grid's side: the selected
    // rows leave as dragged data.
    virtual void OnBeginDrag(int row) {}
};

class KSignalsList : public plat::win::Wnd {
public:
    static constexpr const char* kClassName = "TracepadSignalsList";
    static constexpr uint32_t kStateSelected = 2, kStateSelectedLook = 8;
    static constexpr int kEditable = 2;  // column format bit
    static constexpr int kCallback = -1;

    explicit KSignalsList(IGridListener* listener) : listener_(listener) {}
    ~KSignalsList() override;
    bool CreateList(plat::win::HWND parent, const Rect& rect, uint32_t id);

    // ---- columns ----
    int InsertColumn(int format, int width, int imageMode, int flags, bool visible);
    void SetColumnWidth(int column, int width);
    void ShowColumn(int column, bool visible);
    void SetColumnFormat(int column, int format);
    int GetColumnFormat(int column) const { return columns_[size_t(column)].format; }
    int GetColumnWidth(int column) const { return columns_[size_t(column)].width; }
    bool IsColumnVisible(int column) const { return columns_[size_t(column)].visible; }
    void SetColumnImageMode(int column, int mode) { columns_[size_t(column)].imageMode = mode; }
    int GetColumnImageMode(int column) const { return columns_[size_t(column)].imageMode; }
    void SetColumnChoices(int column, std::vector<std::string> choices) { columns_[size_t(column)].choices = std::move(choices); }
    std::vector<std::string>& ColumnChoices(int column) { return columns_[size_t(column)].choices; }
    int ColumnCount() const { return int(columns_.size()); }
    // The widest text of a column's cells (with its image and margins).
    int BestWidth(int column);

    // ---- rows ----
    // Inserts under `parent` (-1 at the top level) after `after` (-3: at the end).
    int InsertRow(int parent, int after);
    void DeleteRow(int row);  // with its child rows
    void DeleteAllRows();
    void SetRow(int row, int height, int data, uint32_t color);
    void SetRowColor(int row, uint32_t color);
    void SetRowHeight(int row, int height);
    bool IsRow(int row) const { return rows_.count(row) != 0; }
    int RowData(int row) const;
    int RowHeight(int row) const;
    uint32_t RowColor(int row) const;
    uint32_t RowState(int row) const;
    int RowParent(int row) const;
    const std::vector<int>& RowChildren(int row) const;
    void SetCell(int row, int column, const std::string& text, int image = -2);
    void SetCellCallback(int row, int column);
    void SetCellImage(int row, int column, int image);
    int CellImage(int row, int column) const;
    // The cell's text, asked of the callback when it has none of its own.
    std::string CellText(int row, int column) const;
    void SetRowBold(int row, bool bold);
    bool IsRowBold(int row) const;
    int RowCount() const { return int(rows_.size()); }

    // Every row top to bottom; the shown rows (none inside a collapsed row).
    std::vector<int> AllRows() const;
    const std::vector<int>& ShownRows() const;
    int NextShownRow(int row) const;
    bool Expand(int row, bool expand);
    bool IsExpanded(int row) const;

    // ---- selection ----
    void SelectRow(int row, bool select);
    void ClearSelection();
    std::vector<int> SelectedRows() const;
    int FocusedRow() const { return focused_; }
    void SetFocusedRow(int row);

    // ---- scrolling ----
    int TopRow() const;
    int LastVisibleRow() const;
    int TopIndex() const { return top_; }
    // The shown rows' index range in view: [TopIndex, LastVisibleIndex].
    int LastVisibleIndex() const;
    // Counts the changes of the shown rows (order, number, heights).
    uint64_t Version() const {
        Rebuild();
        return version_;
    }
    // Rows that fit the window whole.
    int PageRows() const;
    // A vertical scroll code (SB_LINEUP ... SB_BOTTOM, SB_THUMBTRACK with a
    // row index); answers whether the rows would move (and, with doScroll,
    // moves them).
    bool Scroll(int code, int position, bool doScroll);
    void EnsureVisible(int row);
    // The row's rectangle in client coordinates; false for a row not shown.
    bool RowRect(int row, Rect& out) const;
    int RowFromPoint(Point client) const;
    int ColumnFromPoint(Point client) const;
    // The x of a column's left edge in the client area (-1 when hidden).
    int ColumnX(int column) const;

    // ---- sorting ----
    using Compare = std::function<int(int rowA, int dataA, int rowB, int dataB)>;
    // Sorts each row's children and the top level with the comparison (a
    // stable sort); without one, back to the insertion order.
    void Sort(const Compare& compare);

    // ---- appearance ----
    void SetColors(uint32_t text, uint32_t background, uint32_t separator);
    uint32_t BackgroundColor() const { return background_; }
    void SetActiveLook(bool active);
    bool ActiveLook() const { return active_; }
    void SetRedraw(bool redraw);
    void Draw(plat::draw::DC& dc, const Rect& clip);
    static constexpr int kImageSize = 13;

    // ---- in-place editing ----
    // Opens the text editor on a cell with a text, all of it selected.
    bool OpenEditor(int row, int column, const std::string& text);
    plat::win::Edit* Editor() { return editor_ ? editor_.get() : nullptr; }
    bool EditorCancelled() const { return cancelled_; }
    void ClearCancel() { cancelled_ = false; }
    // Ends the edit in place: the editor goes away (no notice).
    void EndEdit();
    // Starts an edit the way a double click or F2 does: the listener is
    // asked; answers whether an edit runs.
    bool BeginEdit(int row, int column);
    // The user's ending of an edit: Enter (commit) or Escape (cancel); the
    // listener gets the end notice.
    void FinishEdit(bool cancel);
    int EditRow() const { return editRow_; }
    int EditColumn() const { return editColumn_; }

    // The type editor's kept state: the combo box's text, the range, and
    // the flags.
    struct TypeState {
        std::string text;
        int left = 0, right = 0;
        bool attached = false, active = false, rangeOpen = false, rangeAccepted = false;
        int selection = -1;  // the combo's selected entry
        bool dropped = false;
    } type;
    // The range dialog: shows the kept range, answers true for OK with the
    // new one.  Without it, picking a vector type keeps the range.
    std::function<bool(int& left, int& right)> rangeDialog;
    bool AttachTypeEditor();
    void DetachTypeEditor() { type.attached = false; }
    // Selects the first choice beginning with text (letters without case);
    // when none does, adds text and selects it.
    void SelectChoice(int column, const std::string& text, bool add);
    // The user picks a choice of the type combo (the range dialog for a
    // vector name, reopening the cell after OK), then the edit ends.
    void PickType(const std::string& text);

    plat::win::LRESULT WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) override;

private:
    struct Cell {
        std::string text;
        bool callback = false;
        int image = -1;
    };
    struct Row {
        int parent = -1;
        std::vector<int> children;
        bool expanded = true;
        int height = 22;
        int data = -1;
        uint32_t color = 0;
        uint32_t state = 0;
        bool bold = false;
        int64_t seq = 0;
        std::vector<Cell> cells;
    };
    struct ColumnInfo {
        int format = 0, width = 60, imageMode = 0, flags = 0;
        bool visible = true;
        std::vector<std::string> choices;
    };
    Row& R(int row);
    const Row& R(int row) const;
    std::vector<int>& SiblingsOf(int row);
    void Rebuild() const;
    // A change of what is drawn; with `structure`, of the rows shown or their heights.
    void Changed(bool structure = false);
    int Height() const;
    void OnMouse(uint32_t msg, uint32_t keys, Point p);
    void DrawRow(plat::draw::DC& dc, int row, const Rect& r);
    void DrawImage(plat::draw::DC& dc, int image, int x, int y);

    IGridListener* listener_;
    std::map<int, Row> rows_;
    std::vector<int> top_level_;
    std::vector<ColumnInfo> columns_;
    // The shown rows, their places and the tops of their rectangles (one
    // more than rows: the last is the bottom), rebuilt after a change of
    // the rows' structure, order or heights.
    mutable std::vector<int> shown_;
    mutable std::unordered_map<int, int> shownIndex_;
    mutable std::vector<int64_t> tops_;
    mutable bool dirty_ = true;
    mutable uint64_t version_ = 0;
    int next_ = 1;
    int64_t seq_ = 0;
    int top_ = 0;
    int focused_ = 0, anchor_ = 0;
    uint32_t text_ = 0x800000, background_ = 0xFFFFFF, separator_ = 0xC0C0C0;
    bool active_ = false, redraw_ = true;
    std::unique_ptr<plat::win::Edit> editor_;
    int editRow_ = 0, editColumn_ = -1;
    bool cancelled_ = false;
    struct Move {
        int row = 0;
        Point press;
        bool moving = false;
    } move_;
};

}  // namespace tpad::grid
