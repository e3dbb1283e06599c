// The plain-text editor view: lines in memory, caret and selection,
// keyboard and mouse editing, the clipboard, a ring of 512 undo steps,
// find and replace, bookmarks and error marks, colour ranges that a derived
// view supplies (GetLineColors), printing, and CR LF text files.
#pragma once

#include "platform_draw/dc.h"
#include "platform_window/dragdrop.h"
#include "platform_window/window.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ukit {

namespace pw = plat::win;
using plat::draw::COLORREF;

// One coloured stretch of a line.
struct KEditRange {
    uint16_t start = 0;
    uint16_t length = 0;
    COLORREF colour = 0;
    int End() const { return int(start) + int(length); }
};

// The ranges of one line, used in array order: for a column the first range
// whose end lies after it decides the colour.
class KEditRangeArray {
public:
    int GetCount() const { return int(ranges_.size()); }
    const KEditRange& operator[](int i) const { return ranges_[size_t(i)]; }
    void InsertAt(int index, const KEditRange& r);
    void RemoveAll() { ranges_.clear(); }
    // Adds a range; one that starts before the end of the last is fitted
    // in front of the range it falls into (that one is cut or split).
    void Add(int start, int length, COLORREF colour);

private:
    std::vector<KEditRange> ranges_;
};

// One line: a free parameter for the host, colour ranges, flags (bit 0 the
// error mark, bit 1 the bookmark) and the text.  Copies take everything but
// the parameter, which stays with its slot.
class KEditLine {
public:
    static constexpr uint8_t kError = 1;
    static constexpr uint8_t kBookmark = 2;

    KEditLine() = default;
    explicit KEditLine(std::string text) : text_(std::move(text)) {}
    KEditLine(const KEditLine& o);
    KEditLine& operator=(const KEditLine& o);
    KEditLine(KEditLine&&) noexcept = default;
    KEditLine& operator=(KEditLine&&) noexcept = default;

    const std::string& Text() const { return text_; }
    int Length() const { return int(text_.size()); }
    void SetText(std::string t) {
        text_ = std::move(t);
        ranges_.reset();
    }
    void InsertAt(int pos, char c);
    void InsertAt(int pos, const std::string& s);
    void Append(const std::string& s);
    void RemoveAt(int pos, int count);
    void Truncate(int pos);
    void AddRangeText(int start, int length, COLORREF colour);
    void DropRanges() { ranges_.reset(); }
    const KEditRangeArray* Ranges() const { return ranges_.get(); }
    // Exchanges everything but the parameter.
    void SwapContents(KEditLine& o);

    uint32_t param = 0;
    uint8_t flags = 0;

private:
    std::unique_ptr<KEditRangeArray> ranges_;
    std::string text_;
};

class KEditView;
class KFindReplaceDialog;

// One undo step: copies of the lines an edit changed, added and deleted,
// and the selection it erased.
class KEditUndoItem {
public:
    struct UndoLine {
        KEditLine line;
        int index = 0;
    };
    explicit KEditUndoItem(KEditView* view);
    virtual ~KEditUndoItem() = default;
    void Changed(int line);
    void Added(int line);
    void Deleted(int line);
    virtual void undo();
    virtual void redo();

    std::vector<UndoLine> changed, added, deleted;
    int caretLine = 0, caretCol = 0;
    int selStartCol = 0, selStartLine = 0;
    std::vector<std::string> selected;
    bool wasModified = false;
    KEditView* view = nullptr;
};

class KEditView : public pw::Wnd {
public:
    static constexpr int kUndoSteps = 512;
    static constexpr int kMaxLineLength = 4096;  // longer lines read from a file are cut
    static constexpr int kMaxScroll = 10000;     // horizontal scrolling, pixels

    KEditView();
    ~KEditView() override;
    // A child window with scroll bars in `parent`.
    bool CreateView(pw::HWND parent, const pw::Rect& rect, uint32_t id = 0);

    // ---- Virtual hooks ----
    virtual void SetMessage(const char*) {}
    virtual void OnChangePosition() {}
    virtual void GetLineColors(int) {}
    virtual void OnFindNext(const char*) {}
    virtual void SetModified(int) {}
    virtual int IsModified() { return 0; }
    virtual void start_draw_string(plat::draw::DC* dc, int line, int x, int y);
    virtual void end_draw_string(plat::draw::DC*, int, int) {}
    virtual int draw_string(const char* text, int start, int count, int printing);
    virtual int get_left_margin();
    virtual void draw_marker(plat::draw::DC* dc, int line, int x, COLORREF colour);
    virtual void draw_markers(plat::draw::DC* dc, int first, int last);
    // A refused edit at the document's edges (read-only, nothing left).
    virtual void Beep() { ++beeps_; }
    int Beeps() const { return beeps_; }

    // ---- Text and lines ----
    void AddLine(const char* text, int replace);
    void RemoveText();
    int GetLineCount() const { return int(lines_.size()); }
    const std::string& GetLine(int line) const { return lines_[size_t(line)].Text(); }
    int line_length(int line) const { return lines_[size_t(line)].Length(); }
    const KEditLine& LineRecord(int line) const { return lines_[size_t(line)]; }
    uint32_t GetLineParam(int line) const;
    void SetLineParam(int line, uint32_t value);
    uint8_t GetLineData(int line) const;
    void SetLineData(int line, uint8_t flags);
    void InsertText(const std::vector<std::string>& lines);
    std::string GetSelectedLine() const;
    // The text as a CR LF file; loading accepts CR, LF and CR LF breaks.
    void LoadText(std::istream& in);
    void StoreText(std::ostream& out);
    // Reads a file; false (with `error` naming it) when it cannot be read.
    bool LoadFile(const std::filesystem::path& file, std::string* error);

    // ---- Caret and selection ----
    int GetCurLine() const { return caretLine_; }
    int GetCurCol() const { return caretCol_; }
    int GetCurColExpanded() const;
    int GetSelStartLine() const { return selStartLine_; }
    int GetSelStartCol() const { return selStartCol_; }
    int GetSelEndLine() const { return selEndLine_; }
    int GetSelEndCol() const { return selEndCol_; }
    int IsSelected() const;
    void SetSel(int startLine, int startCol, int endLine, int endCol);
    void deselect();
    void ShowSelection(int show);
    int IsSelectionHidden() const { return selectionHidden_; }
    void GotoLine(int line, int col);
    int GetFirstVisibleLine() const { return firstVisible_; }
    // The selected text as the clipboard takes it (CR LF breaks).
    std::string SelectedText() const;

    // ---- Editing ----
    void Copy();
    void Cut();
    void Paste();
    int CanPaste() const;
    void Delete(bool ctrl = false);
    void Undo();
    void Redo();
    int CanUndo() const;
    int CanRedo() const;

    // ---- Options ----
    void SetReadOnly(int on) { readOnly_ = on; }
    int GetReadOnly() const { return readOnly_; }
    void SetLineNumbering(int on);
    int GetLineNumbering() const { return lineNumbering_; }
    void SetSelectionMargin(int on);
    int GetSelectionMargin() const { return selectionMargin_; }
    void SetMarginColor(COLORREF c);
    void SetWordWrap(int column) { wrapColumn_ = column; }
    int GetWordWrap() const { return wrapColumn_; }
    void SetIndent(int on) { autoIndent_ = on; }
    int GetIndent() const { return autoIndent_; }
    void SetTabStops(int size, int redraw);
    int GetTabStops() const { return tabSize_; }
    void SetTextColor(COLORREF c, int redraw);
    void SetBkColor(COLORREF c, int redraw);
    COLORREF GetTextColor() const { return textColour_; }
    COLORREF GetBkColor() const { return bkColour_; }
    int GetInsertMode() const { return insertMode_; }

    // ---- Colours and fonts ----
    // Only inside GetLineColors: colours a stretch of the line being coloured.
    void SetTextColor(COLORREF colour, int start, int count);
    void ColorAll();
    void call_get_line_colors(int first, int count);
    void SetFont(const plat::draw::Font& font, int redraw);
    const plat::draw::Font& GetFont() const { return font_; }
    int GetLineHeight();
    // The width in pixels of the first n characters of the line (-1: all),
    // the left margin included.
    int line_width(int line, int n);
    // The colour pieces of a line as painting cuts them (selection applied).
    struct Piece {
        int start, length;
        COLORREF text, back;
    };
    std::vector<Piece> LinePieces(int line, bool printing);
    static std::string ProfileFontText(const plat::draw::Font& font);
    static plat::draw::Font ParseProfileFont(const std::string& text, const plat::draw::Font& defaults);

    // ---- Markers ----
    void ToggleBookmark();
    void ToggleBookmark(int line);
    void NextBookmark();
    void PreviousBookmark();
    void ClearAllBookmarks();
    int AnyBookmarkSet() const;
    void MarkError(int line);
    void GotoError(int line, int col);
    void CancelErrors();
    int CurrentErrorLine() const { return currentError_; }

    // ---- Find and replace ----
    struct FindOptions {
        std::string find, replace;
        bool matchCase = false, wholeWord = false, down = true;
    };
    FindOptions& FindState() { return find_; }
    // Open the find dialog, find-only or with the replace fields; a
    // selection's first line becomes the text to find.
    void Find();
    void Replace();
    KFindReplaceDialog* FindDialog() const { return findDialog_; }
    // A view's find dialog for `owner`: `open`, brought forward when it is of
    // the kind asked for, else a new one with `find`'s options (`open` of the
    // other kind is closed first).  The first line of `selected`, when there
    // is a selection, becomes the text to find.
    static KFindReplaceDialog* ShowFindDialog(KFindReplaceDialog* open, bool findOnly, FindOptions& find,
                                              const std::string* selected, pw::HWND owner);
    void FindNext();
    void FindString(const char* text);
    int CanFindNext() const { return find_.find.empty() ? 0 : 1; }
    // The find dialog's notification: FR_FINDNEXT, FR_REPLACE, FR_REPLACEALL.
    static constexpr uint32_t FR_FINDNEXT = 0x8, FR_REPLACE = 0x10, FR_REPLACEALL = 0x20, FR_DIALOGTERM = 0x40;
    void OnFindReplace(uint32_t flags, const FindOptions& options);
    // The dialog's notification (the registered "commdlg_FindReplace").
    void OnFindReplace(KFindReplaceDialog* dialog);
    int find_in_line(int line, int from, int to) const;
    int find_in_string(const std::string& text, int from) const;
    void replace_sel();
    void replace_all();

    // ---- Drag and drop of text (CF_TEXT) ----
    // Points are in client coordinates; keys are MK_* flags.
    virtual uint32_t OnDragEnter(const pw::DataObject& data, uint32_t keys, pw::Point p);
    virtual uint32_t OnDragOver(uint32_t keys, pw::Point p);
    virtual void OnDragLeave();
    virtual int OnDrop(const pw::DataObject& data, uint32_t keys, pw::Point p);
    // Called with the data of a drag out of this view before it starts.
    virtual void OnBeginDrag(pw::DataObject&) {}
    int IsDragSource() const { return dragSource_ ? 1 : 0; }
    int IsDropTarget() const { return dropTarget_ ? 1 : 0; }
    // Dropped text split into lines: as Paste, but a break that ends an empty
    // last line adds no further line.
    static std::vector<std::string> SplitDropText(const std::string& text);

    // ---- Printing ----
    struct PrintJob {
        int linesPerPage = 1;
        int maxPage = 1;
        int firstPage = 1, lastPage = 1;
        bool selection = false;
        int tabWidth = 1;
        std::string title;
    };
    // Lays a job out on a printer context (the selection only when asked).
    PrintJob BeginPrinting(plat::draw::DC& printer, bool selectionOnly, const std::string& title);
    void PrintPage(plat::draw::DC& printer, PrintJob& job, int page);
    // Prints every page of the job into a PDF file of A4 pages at 300 dpi.
    bool PrintToPdf(const std::filesystem::path& file, bool selectionOnly, const std::string& title,
                    std::string* error);

    // ---- Status ----
    std::string PositionIndicator() const;
    std::string ReadOnlyIndicator() const { return readOnly_ ? "READ" : ""; }

    // ---- Positions and scrolling ----
    int VisibleCount();
    void go(int line, int column, bool extend);
    void get_line_col(pw::Point p, int* line, int* column);
    int within_selection(int line, int column) const;
    void recalc_line_col(int* line, int* column) const;
    int WordStart(int line, int col) const;
    int WordEnd(int line, int col) const;
    // The 16-bit scroll position of a line and back.
    static int LineToScroll(int line, int count);
    static int ScrollToLine(int pos, int count);
    int GetHScroll() const { return hscroll_; }
    void ScrollLines(int delta);

    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override;

protected:
    friend class KEditUndoItem;
    // Insertion and erasure rules shared by the editing operations.
    void insert_text(int line, int column, const std::vector<std::string>& pieces);
    std::unique_ptr<KEditUndoItem> erase_selection();
    void record_undo(std::unique_ptr<KEditUndoItem> step);
    void ClearUndo();
    void recalc_lines();
    void place_caret();
    void make_visible(int line);
    void extend_selection(int line, int column);
    void repaint_lines(int first, int last);
    void repaint_from(int first);
    void OnKeyDown(uint32_t vk);
    void OnChar(char c);
    void Return();
    void Backspace(bool ctrl);
    int nearest_column(int line, int x);
    int TextWidth(const std::string& text, int n, int tabWidth);
    void MeasureFont();
    void Paint(plat::draw::DC& dc);
    void DrawZigzag(plat::draw::DC& dc, int line, int x, int y);
    bool KeyDown(uint32_t vk) const;
    // Starts a drag of the selection pressed at p.
    void drag_selection(pw::Point p);

    // Hands the drop target calls of the drag loop to the view.
    class DropTargetLink final : public pw::DropTarget {
    public:
        explicit DropTargetLink(KEditView* v) : view(v) {}
        uint32_t DragEnter(const pw::DataObject& data, uint32_t keys, pw::Point screen, uint32_t allowed) override;
        uint32_t DragOver(uint32_t keys, pw::Point screen, uint32_t allowed) override;
        void DragLeave() override;
        uint32_t Drop(const pw::DataObject& data, uint32_t keys, pw::Point screen, uint32_t allowed) override;
        KEditView* view;
    };
    DropTargetLink dropLink_{this};
    bool dropRegistered_ = false;
    bool dragSource_ = false, droppedOnSelf_ = false, dropTarget_ = false, dragHasText_ = false;

    std::vector<KEditLine> lines_;
    int firstVisible_ = 0;
    int caretLine_ = 0, caretCol_ = 0;
    int screenTab_ = 1, tabSize_ = 4;
    COLORREF textColour_ = 0x000000, bkColour_ = 0xFFFFFF, marginColour_ = 0xC0C0C0;
    int readOnly_ = 0, lineNumbering_ = 0, insertMode_ = 1, autoIndent_ = 0, selectionMargin_ = 0, wrapColumn_ = 0;
    std::array<std::unique_ptr<KEditUndoItem>, kUndoSteps> ring_;
    int stepsDone_ = 0, stepsUndone_ = 0, redoAllowed_ = 0;
    plat::draw::Font font_;
    int selStartLine_ = 0, selStartCol_ = 0, selEndLine_ = 0, selEndCol_ = 0;
    bool textDrag_ = false, marginDrag_ = false;
    int extendForward_ = 0;
    int colouringLine_ = -1;
    FindOptions find_;
    KFindReplaceDialog* findDialog_ = nullptr;  // the dialog deletes itself with its window
    int dialogFindOnly_ = 1;
    void find_dialog(int findOnly);
    pw::HWND message_owner() const;
    int currentError_ = -1;
    int desiredX_ = 0;
    int selectionHidden_ = 0;
    int hscroll_ = 0;
    int beeps_ = 0;
    // Metrics of the font last measured.
    bool measured_ = false;
    int lineHeight_ = 1;
    std::array<int, 256> charWidth_{};
    int digitsCached_ = -1, numberWidth_ = 0;
    // Drawing state of one line.
    plat::draw::DC* drawDc_ = nullptr;
    int penX_ = 0, originX_ = 0, drawY_ = 0, drawLine_ = 0, printTab_ = 1;
    plat::draw::Font printFont_;
    bool hasFocus_ = false;
};

// The process-wide flag that a view stored its text (the next undo marks
// the text modified again).
bool& TextJustSaved();

}  // namespace ukit
