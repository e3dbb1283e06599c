// The split grid view: one set of lines under columns shared out between
// two side-by-side panes (pieces).  Piece 0 fits its columns to its width,
// piece 1 keeps their widths and scrolls; a split line between them can be
// dragged.  Header clicks select columns (Ctrl toggles, Shift selects a
// range), selected columns can be dragged to a new place in their piece.
#pragma once

#include "ukit40_ui/gridview.h"

#include <array>
#include <vector>

namespace ukit {

class CSplitGridView;

// A column; the stored widths exclude the vertical grid line, GetWidth and
// the column's CGridViewColumnSpec include it.
class CSplitGridViewColumn {
public:
    CSplitGridViewColumn(const CSplitGridView* view, int handle, const CGridViewColumnSpec& spec);
    int GetWidth() const;
    void SetWidth(int w);
    int GetUserWidth() const;
    void SetUserWidth(int w);
    int GetHandle() const { return handle_; }
    int GetState() const { return state_; }
    void SetState(int s) { state_ = s; }
    const std::string& Title() const { return spec.title; }
    CGridViewItem& GetItem(int i) { return items_[size_t(i)]; }
    void PushBackItem(const CGridViewItem& item) { items_.push_back(item); }
    int ItemCount() const { return int(items_.size()); }

    CGridViewColumnSpec spec;  // width and user_width without the grid line

private:
    friend class CSplitGridView;
    const CSplitGridView* view_;
    std::vector<CGridViewItem> items_;
    int state_ = 0;  // 1 selected, 4 pressed
    int handle_;
};

class CSplitGridView : public pw::Wnd {
public:
    struct Piece {
        int anchor = 0;
        int scrolls = 0;
        int width = 0, origin = 0;
        int offset = 0;   // pixels hidden of the first visible column
        int scrollX = 0;  // horizontal scroll offset
        int firstCol = 0;
        std::vector<int> mapping;
    };

    CSplitGridView();
    ~CSplitGridView() override;
    bool CreateView(pw::HWND parent, const pw::Rect& rect, uint32_t id = 0);

    int InsertColumn(int piece, int pos, const CGridViewColumnSpec& spec, int redraw);
    void AddColumnMapping(int piece, int pos, int handle);
    void RemoveColumn(int handle, int redraw);
    int GetColumnsCount() const { return int(columns_.size()); }
    int GetColumnsCount(int piece) const;
    CSplitGridViewColumn* GetColumn(int handle);
    CSplitGridViewColumn* GetDisplayColumn(int piece, int index);
    void SelectColumns(int piece, int first, int count, int select, int clearFirst);
    void MoveSelectedColumns(int piece, int pos);
    const Piece& GetPiece(int piece) const { return pieces_[size_t(piece)]; }

    void PushBackLine(const CGridViewLine& line) { lines_.push_back(line); }
    int GetLinesCount() const { return int(lines_.size()); }
    uint32_t GetLineState(int i) const { return lines_[size_t(i)].state; }
    void SelectLines(int first, int count);
    void FocusLine(int line, bool now);
    int GetFocusedLine() const { return focused_; }
    int GetFirstVisibleLine() const { return firstLine_; }
    int LinesInWindow() const;
    void SetVScrollbarVisible(int on) { vbarAllowed_ = on; }
    void RecalcLayout(int redraw);

    void SetGVStyle(int s) { style_ = s; }
    int GetGVStyle() const { return style_; }
    COLORREF GetColor(int i) const { return colours_[size_t(i)]; }
    void SetColor(int i, COLORREF c) { colours_[size_t(i)] = c; }
    int GetVertGridWidth() const { return vgrid_; }
    int GetLineHeight() const { return lineHeight_; }
    int GetHeaderHeight() const { return (style_ & 8) ? lineHeight_ + 2 : 0; }
    pw::Rect GetAreaRect() const;
    pw::Rect GetPieceRect(int piece) const;
    int GetTotalWidth(int piece) const;

    // 1 header, 2 column edge, 3 line, 4 the split, 0 nothing.
    int HitTest(pw::Point p, SGridViewHitTestInfo* info) const;
    int KonKolumny(int piece, int index) const;
    int ustaw_cz(int piece, int width);
    void prop_to_szer();
    void szer_to_prop();
    int ScrollRight(int piece, int pixels);
    int ScrollLeft(int piece, int pixels);
    // The drop marker's position while columns are dragged (-1: none).
    int DropMarker() const { return markerPos_; }

    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override;

private:
    void OnSizeChanged();
    void CalcFirstVisibleColumn(int piece, int& delta);
    void ScrollLines(int n);
    void Paint(plat::draw::DC& dc, const pw::Rect& clip);
    void PaintColumn(plat::draw::DC& dc, CSplitGridViewColumn& c, int x, int first, int last);
    void EndCaptureColumn();
    // Auto-scrolling of a scrolling piece while a line press or a column
    // drag is held near its edges: timer 1, 6 pixels every 50 ms.
    int AutoScrollHitTest(pw::Point p) const;  // 0 none, 1 left, 2 right
    void BeginAutoScroll();
    void BeginDragAutoScroll(int piece);
    void EndAutoScroll();
    void OnAutoScrollTimer();

    std::vector<CSplitGridViewColumn> columns_;
    std::vector<CGridViewLine> lines_;
    std::array<Piece, 2> pieces_;
    int proportion_ = 250;
    int vbarAllowed_ = 1;
    int style_ = 0;
    std::array<COLORREF, 9> colours_{0x808080, 0xC0C0C0, 0x800000, 0x808080, 0xFFFFFF, 0, 0xFFFFFF, 0x2020FF, 0};
    plat::draw::Font font_, selFont_;
    int lineHeight_ = 1, hgrid_ = 1, vgrid_ = 1;
    int nextHandle_ = 0, firstLine_ = 0, focused_ = 0;
    int scrollBarHeight_ = 16;
    // Mouse gestures.
    int resizedPiece_ = -1;
    int resizePiece_ = -1, resizeCol_ = -1, resizeEdge_ = 0;
    int capPiece_ = -1, capCol_ = -1, shift_ = 0, ctrl_ = 0, range_ = 0;
    int dragPiece_ = -1, markerPos_ = -1;
    bool dragSelectedOnly_ = false;
    bool autoScroll_ = false;
    int autoPiece_ = -1;
};

}  // namespace ukit
