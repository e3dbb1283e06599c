// The grid view: a table of text cells under a row of column headers, with
// per-column colours and alignment, line focus and selection, column
// selection by header clicks and column resizing with the mouse.  Also the
// small types the grid views share.
#pragma once

#include "platform_draw/dc.h"
#include "platform_window/window.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ukit {

namespace pw = plat::win;
using plat::draw::COLORREF;

// A column as a caller describes it to InsertColumn.
struct CGridViewColumnSpec {
    static int default_format;          // 9: left-aligned and selectable
    static COLORREF default_bkcolor;    // white
    static COLORREF default_textcolor;  // black

    uint32_t data = 0;
    int user_width = 0;
    std::string title;
    int width = 60;
    int format = default_format;
    COLORREF bkcolor = default_bkcolor;
    COLORREF textcolor = default_textcolor;
    uint32_t extra = 0;
};

struct CGridViewLine {
    uint32_t state = 0;  // 1 selected, 2 marked, 4 focused
};

struct CGridViewItem {
    std::string text;
};

struct SGridViewHitTestInfo {
    int line = -1;
    int column = -1;
    int piece = -1;
    int insert = -1;
};

class CGridView;

// Helpers the three grid views share.
//
// A header cell at x: `width` without the grid line `grid`, `height` high,
// raised or (pressed or selected) sunken, with the title in black aligned by
// the format bits (1 left, 2 right, else centred) and shortened with "...".
void PaintGridHeaderCell(plat::draw::DC& dc, int x, int width, int grid, int height, bool down,
                         const std::string& title, int format);
// Moves a pane's scroll position `scrollX` by `delta` pixels (positive:
// toward the first column) within columns of the given widths, and finds
// the first visible column and the pixels hidden of it; `delta` is left
// holding the distance moved.
void ScrollPane(const std::vector<int>& widths, int* scrollX, int* firstCol, int* offset, int& delta);

class CGridViewColumn {
public:
    CGridViewColumn(const CGridView* view, int handle, const CGridViewColumnSpec& spec);
    int GetWidth() const;  // with the vertical grid line
    int GetHandle() const { return handle_; }
    operator int() const { return handle_; }
    int GetState() const { return state_; }
    void SetState(int s) { state_ = s; }
    const CGridView* GetView() const { return view_; }
    const std::string& Title() const { return spec.title; }
    CGridViewItem& GetItem(int i) { return items_[size_t(i)]; }
    void ModifyItem(int i, const CGridViewItem& item) { items_[size_t(i)] = item; }
    void PushBackItem(const CGridViewItem& item) { items_.push_back(item); }
    void RemoveItems(int first, int count);
    void RemoveAllItems() { items_.clear(); }
    int ItemCount() const { return int(items_.size()); }

    CGridViewColumnSpec spec;

private:
    friend class CGridView;
    const CGridView* view_;
    std::vector<CGridViewItem> items_;
    int state_ = 0;  // 1 selected, 4 pressed
    int handle_;
};

class CGridView : public pw::Wnd {
public:
    CGridView();
    ~CGridView() override;
    bool CreateView(pw::HWND parent, const pw::Rect& rect, uint32_t id = 0);

    // ---- Columns ----
    int InsertColumn(int pos, const CGridViewColumnSpec& spec, bool redraw);
    void RemoveColumn(int handle, bool redraw);
    void RemoveSelectedColumns();
    int GetColumnsCount() const { return int(columns_.size()); }
    CGridViewColumn& GetColumn(int handle);
    int GetColumnIndex(int handle) const;
    int GetColumnHandle(int display) const { return mapping_[size_t(display)]; }
    CGridViewColumn& GetDisplayColumn(int display) { return GetColumn(mapping_[size_t(display)]); }
    pw::Point GetDisplayColumnOrigin(int display) const;
    void SwapDisplayColumns(int i, int j);
    void SelectColumns(int first, int count, bool select);
    std::vector<CGridViewColumn>& GetColumns() { return columns_; }
    const std::vector<int>& GetColumnMappings() const { return mapping_; }

    // ---- Lines ----
    void PushBackLine(const CGridViewLine& line) { lines_.push_back(line); }
    int GetLinesCount() const { return int(lines_.size()); }
    bool IsValidLine(int i) const { return i >= 0 && i < GetLinesCount(); }
    uint32_t GetLineState(int i) const { return lines_[size_t(i)].state; }
    void RemoveLines(int first, int count);
    void RemoveAllLines();
    void SelectLines(int first, int count);
    void GoToLine(int line);
    int GetFocusedLine() const { return focused_; }
    int GetFirstVisibleLine() const { return firstLine_; }
    int GetLineFromPoint(pw::Point p) const;
    int GetColumnFromPoint(pw::Point p) const;
    int LinesInWindow() const;
    void RecalcLayout();

    // ---- Appearance ----
    void SetFont(const plat::draw::Font& font, bool redraw);
    COLORREF GetColor(int i) const { return colours_[size_t(i)]; }
    void SetColor(int i, COLORREF c) { colours_[size_t(i)] = c; }
    int GetGVStyle() const { return style_; }
    void SetGVStyle(int s) { style_ = s; }
    int GetLineHeight() const { return lineHeight_; }
    int GetVertGridWidth() const { return vgrid_; }
    int GetHorzGridWidth() const { return hgrid_; }
    int GetHeaderHeight() const { return (style_ & 8) ? lineHeight_ + 2 : 0; }
    int GetTotalWidth() const { return totalWidth_; }
    int GetFirstVisibleX() const { return scrollX_; }

    // 1 header, 2 column edge, 3 line, 0 nothing.
    int HitTest(pw::Point p, SGridViewHitTestInfo* info) const;
    // The longest prefix of `text` that fits `width` with "..." (" " when
    // not even one character does).
    static std::string Shorten(plat::draw::DC& dc, const std::string& text, int width);
    // The horizontal scroll-bar values for a total width (shifted by 8 or
    // 16 bits above 0x7FFF and 0x7FFFFF).
    static int XtoHScroll(int x, int total);

    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override;

protected:
    void CalcLineHeight();
    void OnSizeChanged();
    void FocusLine(int line, bool now);
    void EnsureVisibleLine(int line);
    void ScrollLines(int n);
    void ScrollX(int dx);
    void InvalidateLines(int first, int count, bool now);
    void Paint(plat::draw::DC& dc, const pw::Rect& clip);
    void PaintColumn(plat::draw::DC& dc, CGridViewColumn& c, int x, int first, int last);

    std::vector<int> mapping_;
    std::vector<CGridViewColumn> columns_;
    std::vector<CGridViewLine> lines_;
    int scrollX_ = 0;
    int resizeCol_ = -1, resizeAnchor_ = 0;
    int captured_ = -1;
    int style_ = 0;
    int firstLine_ = 0, focused_ = -1;
    int totalWidth_ = 0;
    int nextHandle_ = 0;
    std::array<COLORREF, 9> colours_{0x808080, 0xC0C0C0, 0x800000, 0x808080, 0xFFFFFF, 0x000000, 0xFFFFFF, 0, 0};
    plat::draw::Font font_, selFont_;
    int lineHeight_ = 1, hgrid_ = 1, vgrid_ = 1;
};

}  // namespace ukit
