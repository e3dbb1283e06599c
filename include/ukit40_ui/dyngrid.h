// The time-by-signal grid: rows are points of simulated time, columns are
// signals.  Values come from the owner's ISignalTable; rows are fetched only
// around what is shown (dyngridrows.h).  Two column panes (pieces): piece 0
// on the left is fitted to its width (time and delta), piece 1 scrolls.
#pragma once

#include "ukit40_ui/dyngridrows.h"
#include "ukit40_ui/gridview.h"

#include "platform_window/window.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace ukit {

class DynGridView;

// One signal column; the stored widths exclude the vertical grid line.
class DynGridViewColumn {
public:
    DynGridViewColumn(DynGridView* view, int handle, const CGridViewColumnSpec& spec);
    int GetWidth() const;
    void SetWidth(int w);
    int GetUserWidth() const;
    void SetUserWidth(int w);
    int GetHandle() const { return handle_; }
    int GetState() const { return state_; }
    void SetState(int s) { state_ = s; }
    DynGridView* GetView() const { return view_; }
    const std::string& Title() const { return title; }

    uint32_t data = 0;  // the header image
    int user_width = 0;
    std::string title;
    int width = 0;
    int format = 0;
    COLORREF bkcolor = 0xFFFFFF;
    COLORREF textcolor = 0;
    uint32_t extra = 0;

private:
    DynGridView* view_;
    int state_ = 0;
    int handle_;
};

class DynGridView : public pw::Wnd, public DynGridRows {
public:
    struct CSelection {
        int right = 0;
        ev_time end;
        ev_time begin;
        int left = 0;
        bool Empty() const { return begin.time < 0; }
        friend bool operator==(const CSelection& a, const CSelection& b) {
            return a.right == b.right && a.left == b.left && a.begin == b.begin && a.end == b.end;
        }
    };
    struct Piece {
        bool scrolls = false;
        int width = 0, left = 0;
        int offset = 0;    // pixels hidden of the first visible column
        int firstX = 0;    // scrolled pixels
        int firstCol = 0;  // first visible display column
        std::vector<int> handles;
    };

    DynGridView();
    ~DynGridView() override;
    bool CreateView(pw::HWND parent, const pw::Rect& rect, uint32_t id = 0);

    // ---- Columns ----
    int InsertColumn(int piece, int position, const CGridViewColumnSpec& spec, int = 0);
    void RemoveColumn(int handle, int = 0);
    void RemoveColumn(int piece, int position, int);
    void RemoveSelectedColumns();
    void AddColumnMapping(int piece, int position, int handle);
    DynGridViewColumn* GetColumn(int handle);
    bool IsHandleValid(int handle) const;
    int GetColumnHandle(int piece, int position) const;
    DynGridViewColumn* GetDisplayColumn(int piece, int position);
    int GetColumnsCount() const { return int(columns_.size()); }
    int GetColumnsCount(int piece) const;
    void SelectColumns(int piece, int first, int count, int select, int clearAll);
    // Moves the piece's selected columns, in their order, before the display
    // position `pos` (counted before the move).
    void MoveSelectedColumns(int piece, int pos);
    // While selected columns are dragged: their piece and the position the
    // drop marker shows (-1: none).
    int GetDragPiece() const { return dragPiece_; }
    int GetDropMarker() const { return markerPos_; }
    void BeginColChange();
    void EndColChange();
    const Piece& GetPiece(int piece) const { return pieces_[size_t(piece)]; }
    int ustaw_cz(int piece, int width);

    // ---- Selection ----
    const CSelection& GetSelection() const { return selection_; }
    void SetSelection(const CSelection& s);
    bool InSelection(ev_time t, int column) const;

    // ---- Settings ----
    void SetFont(const plat::draw::Font& font, bool redraw);
    const plat::draw::Font& GetFont() const { return font_; }
    COLORREF GetColor(int i) const { return colours_[size_t(i)]; }
    void SetColor(int i, COLORREF c) { colours_[size_t(i)] = c; }
    int GetGVStyle() const { return style_; }
    void SetGVStyle(int s) { style_ = s; }
    int GetVertGridWidth() const { return vgrid_; }
    bool ForceSelectionDisplay(bool on) {
        const bool old = forced_;
        forced_ = on;
        return old;
    }

    // ---- Geometry ----
    int GetLineHeight() const { return lineHeight_; }
    int GetHeaderHeight() const { return (style_ & 8) ? lineHeight_ + 2 : 0; }
    int LinesInWindow() const;
    pw::Rect GetTableArea() const;
    pw::Rect GetPieceRect(int piece) const;
    void RecalcLayout(int redraw);
    // Hit test: 1 header, 2 column edge, 3 cell, 4 piece boundary, 0 none.
    int HitTest(pw::Point p, SGridViewHitTestInfo* info) const;
    int KonKolumny(int piece, int index) const;
    int GetTotalWidth(int piece) const;
    // The text of the time column for a time in ps ("1.500 ns ").
    static std::string TimeText(int64_t time);

    // ---- Scrolling ----
    int ScrollLinesUp(int n, int update);
    int ScrollLinesDown(int n, int update);
    void ScrollPageUp();
    void ScrollPageDown();
    int ScrollLeft(int piece, int pixels);
    int ScrollRight(int piece, int pixels);
    void set_scrollbar();
    static int line2vscroll(int line, int count);
    static int vscroll2line(int pos, int count);

    // The underline under the line the mouse is over (-1: none).  Only one
    // view in the process shows one at a time.
    void FocusCell(int line, int column);
    void FocusLine(int line);
    int GetHoverLine() const { return hoverLine_; }

    // Rows painted by the last paint (for tests): their times.
    const std::vector<ev_time>& PaintedRows() const { return painted_; }

    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override;

protected:
    void OnRowsMoved() override;
    void ClearFocusCell() override { FocusLine(-1); }
    pw::Rect HoverStrip(int line) const;
    bool LineShowsRow(int line);
    void OnSizeChanged();
    void CalcLineHeight();
    void Paint(plat::draw::DC& dc, const pw::Rect& clip);
    void PaintHeader(plat::draw::DC& dc);
    void PaintLine(plat::draw::DC& dc, const ev_time& row, int line);
    void DrawVoidSpace(plat::draw::DC& dc, const pw::Rect& clip, int lines);
    void ryskratke(plat::draw::DC& dc, pw::Point origin, pw::Size size, int format, COLORREF text,
                   const std::string& label);
    std::string AbbreviateLabel(plat::draw::DC& dc, const std::string& text, int width);
    void FillCell(plat::draw::DC& dc, const pw::Rect& r, COLORREF c);
    void OnKeyDown(uint32_t vk);
    void OnLButtonDown(pw::Point p, uint32_t flags);
    void MoveSelectionEnd(int lines);
    void CalcFirstVisibleColumn(int piece, int& delta);
    void prop_to_szer();

    std::vector<std::unique_ptr<DynGridViewColumn>> columns_;
    int nextHandle_ = 0;
    std::array<Piece, 2> pieces_;
    int proportion_ = 200;
    CSelection selection_, anchor_;
    ev_time savedTop_;
    bool colChange_ = false;
    plat::draw::Font font_;
    std::array<COLORREF, 9> colours_{0x808080, 0xC0C0C0, 0x800000, 0x808080, 0xFFFFFF, 0x000000, 0x000000, 0x2020FF, 0};
    int style_ = 8;
    int lineHeight_ = 1, hgrid_ = 1, vgrid_ = 1;
    int scrollBarHeight_ = 16;
    bool focus_ = false, forced_ = false;
    // Mouse gestures.
    enum class Mode { None, Select, ResizeColumn, ResizePiece, PressColumn, DragColumn } mode_ = Mode::None;
    int dragPiece_ = -1, markerPos_ = -1;
    bool dragSelectedOnly_ = false;  // the pressed column was selected for the drag only
    void ProceedCaptureColumn(pw::Point pt);
    void EndDragColumn(pw::Point pt);
    // Auto-scrolling while a selection or a column drag is held outside:
    // timer 1 every 50 ms while the left button stays down.
    static constexpr uint32_t kAutoScrollTimer = 1;
    bool autoScroll_ = false;
    void StartAutoScroll();
    void StopAutoScroll();
    void OnAutoScroll();
    // The selection from the anchor to a row (and a column, -1 keeping them).
    void ExtendSelection(const ev_time& row, int column);
    int resizePiece_ = -1, resizeCol_ = -1, resizeEdge_ = 0;
    int pressPiece_ = -1, pressCol_ = -1;
    int colAnchor_[2] = {0, 0};
    std::vector<ev_time> painted_;
    int hoverLine_ = -1;
    static DynGridView* hoverView_;
};

}  // namespace ukit
