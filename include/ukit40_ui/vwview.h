// The console-like line view: a growing list of lines that the host
// appends to, wrapped at word separators into screen rows, with a prompt
// line the user may type on, a selection and the clipboard, plain find, and
// an optional delayed refresh that batches scrolling when output comes fast.
#pragma once

#include "ukit40_ui/editview.h"

#include <array>
#include <string>
#include <vector>

namespace ukit {

// Holds positions only, never text, so a row means something only beside the lines it was worked
// out from and goes stale when they change.
struct KVwScreenRow {
    // The virtual destructor gives each row a hidden type pointer, so copy or reset rows as
    // objects, not bytewise.
    virtual ~KVwScreenRow() = default;
    int length = 0;
    int start = 0;
    // -1 here and in line can match no index, so a freshly made row refers to no line.
    int subline = -1;
    int line = -1;
};

class KVwView : public pw::Wnd {
public:
    static constexpr int kMaxScroll = 10000;
    KVwView();
    ~KVwView() override;
    bool CreateView(pw::HWND parent, const pw::Rect& rect, uint32_t id = 0);

    virtual void OnFindNext(const char*) {}
    virtual void GetLineColors(int) {}
    // Returns the same H_ as line_height(), so the default margin grows with the line height; a
    // derived view may override it.
    virtual int get_left_margin() { return H_; }

    // ---- Text ----
    void AddLine(const char* text);
    void ChangeLine(int line, const char* text);
    void RemoveText();
    int GetLineCount() const { return int(lines_.size()); }
    // The index is not checked: line must be from 0 to GetLineCount() - 1. With three lines, 2 is
    // the last valid one, and -1 would turn into a huge size_t. The result is a separate string
    // that later edits do not touch.
    std::string GetLine(int line) const { return lines_[size_t(line)].Text(); }
    int line_length(int line) const { return lines_[size_t(line)].Length(); }
    void SetLineParam(int line, uint32_t value);
    uint32_t GetLineParam(int line) const;
    int TotalCharacters() const { return totalChars_; }

    // ---- Looks ----
    void SetTextColor(COLORREF colour, int redraw);
    void SetBkColor(COLORREF colour, int redraw);
    // The argument count alone picks the overload: in SetTextColor(c, 1) the 1 is redraw, in
    // SetTextColor(c, 1, 4) it is start.
    void SetTextColor(COLORREF colour, int start, int count);
    // Only stores the flag; nothing is repainted here.
    void SetSelVisible(bool visible) { selVisible_ = visible; }
    void SetFont(const plat::draw::Font& font, int redraw);
    const plat::draw::Font& GetFont() const { return font_; }
    void SetIndent(int spaces);
    void SetWrap(int on);
    void SetDelayedRefresh(bool on);
    void SetReadOnly(int on) { readOnly_ = on; }
    int GetReadOnly() const { return readOnly_; }
    void SetPromptVisible(int on) { promptVisible_ = on; }

    // ---- Caret, selection, clipboard ----
    int GetCurLine() const { return caretLine_; }
    int GetCurCol() const { return caretCol_; }
    void GotoLine(int line, int column);
    int IsSelected() const;
    int GetSelStartLine() const { return sL_; }
    int GetSelStartCol() const { return sC_; }
    int GetSelEndLine() const { return eL_; }
    int GetSelEndCol() const { return eC_; }
    void SetSel(int startLine, int startCol, int endLine, int endCol);
    std::string SelectedText() const;
    void Copy();
    void Cut();
    void Delete();
    void Paste();
    int CanPaste() const;

    // ---- Find ----
    KEditView::FindOptions& FindState() { return find_; }
    // Opens the find dialog (a selection's first line is the text to find);
    // its Find Next searches, its Cancel closes it.
    void Find();
    void Replace() {}
    // Null while no dialog is recorded. The pointer is lent: callers must not delete it or keep it
    // past the dialog's window.
    KFindReplaceDialog* FindDialog() const { return findDialog_; }
    void FindNext();
    void FindString(const char* text);
    int CanFindNext() const { return find_.find.empty() ? 0 : 1; }
    int find_in_line(int line, int from, int to) const;
    int find_in_string(const std::string& text, int from) const;

    // ---- Layout (for the host and tests) ----
    int podziel(int line);
    // A live reference to the view's single vector, not a copy; take a copy if the values must
    // outlast further layout work.
    const std::vector<int>& Breaks() const { return breaks_; }
    void przelicz(int line, int column, int firstRow);
    const std::vector<KVwScreenRow>& Rows() const { return rows_; }
    int il_linii() const { return R_; }
    int line_height() const { return H_; }
    int pierwsza_widoczna(int* line, int* start) const;
    int ostatnia_widoczna(int* line, int* start) const;
    int scroll_down();
    int scroll_up();
    int page_up();
    int page_dn();
    int line2vscroll(int line, int column) const;
    int RefreshesDone() const { return refreshes_; }

    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override;

protected:
    bool Editable(int line) const;
    int get_cur_row() const;
    void set_caret_pos();
    void uwidocznij();
    void refresh();
    void set_char_sizes();
    void set_scrollbar();
    void scrolled();
    void NeedScroll(int n);
    void NeedInvalidate(int row);
    void RefreshScrolled();
    void invalidate_lines(bool update, int from, int to, bool margin);
    void draw_line(plat::draw::DC& dc, int row);
    void Paint(plat::draw::DC& dc, const pw::Rect& update);
    int width_of(int line, int from, int to) const;
    int nearest_pos(int line, int start, int length, int subline, int x);
    void get_line_col(pw::Point p, int* line, int* column);
    void update_selection(bool extend);
    void jump_PLT(int n);
    void OnKeyDown(uint32_t vk);
    void OnChar(char c);
    void call_get_line_colors(int first, int count);
    bool set_hor_pos();
    void Measure();

    std::vector<KEditLine> lines_;
    KEditView::FindOptions find_;
    KFindReplaceDialog* findDialog_ = nullptr;  // the dialog deletes itself with its window
    void find_dialog(int findOnly);
    plat::draw::Font font_;
    // COLORREF is 0x00BBGGRR, so 0x0000FF would be red; the defaults are black on white.
    COLORREF bk_ = 0xFFFFFF, text_ = 0x000000;
    int colouringLine_ = -1;
    bool selVisible_ = false;
    bool delayed_ = false;
    int idleTicks_ = 0, pending_ = 0, scrollRows_ = 0, topRows_ = 0, bottomRows_ = 0;
    int hpos_ = 0;
    int wrap_ = 1, indent_ = 0;
    // One entry per byte value, zero until filled. Index it with an unsigned char: where char is
    // signed, the byte 0xE9 is -23, while the cast gives 233.
    std::array<int, 256> charW_{};
    std::vector<int> breaks_;
    int breaksLine_ = -1;
    int W_ = 1, H_ = 1, R_ = 1, C_ = 1;
    int promptVisible_ = 0, readOnly_ = 0;
    // The caret starts at 0, 0 even with no lines, so check GetLineCount() before passing
    // GetCurLine() to GetLine().
    int caretLine_ = 0, caretCol_ = 0, atRowStart_ = 0;
    int anchorLine_ = 0, anchorCol_ = 0;
    // Both ends start at the same position, an empty range; the getters return these values as
    // stored, without reordering them.
    int sL_ = 0, sC_ = 0, eL_ = 0, eC_ = 0;
    int prevLine_ = 0, prevCol_ = 0;
    int thumb_ = 0;
    bool thumbPending_ = false;
    int U_ = 1;
    // TotalCharacters() returns this without recounting, so code that changes lines_ must keep it
    // in step.
    int totalChars_ = 0;
    // Rows are held by value, so an object derived from KVwScreenRow would lose its extra part
    // when stored here.
    std::vector<KVwScreenRow> rows_;
    bool focus_ = false, tracking_ = false;
    int refreshes_ = 0;
};

}  // namespace ukit
