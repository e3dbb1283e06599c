// The error list: a read-only editor view with one message per line; the
// entries that point into a file can be stepped through (NextError,
// PreviousError, a double click), each handed to show_error.  KErrorSplitter
// keeps such a list at a steady height below an editor.
#pragma once

#include "ukit40_ui/editview.h"

#include <string>
#include <vector>

namespace ukit {

struct KErrorInfo {
    std::string message;
    std::string file;
    int line = 0;
    int column = 0;
    int code = 0;
};

class KErrorView : public KEditView {
public:
    KErrorView();
    virtual void show_error(const KErrorInfo&) {}
    virtual void cancel_error() {}

    void Reset();
    void AddError(const char* message, const char* file, int code, int line, int column);
    void AddString(const char* text);
    int AreErrorsAvailable() const { return entries_.empty() ? 0 : 1; }
    void Refresh();
    int NextError();
    int PreviousError();
    const KErrorInfo& GetInfo(int i) const;
    void select_line(int i);
    int EntryCount() const { return int(entries_.size()); }

    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override;

private:
    // The splitter holding this view as a pane, and the pane's row.
    class KErrorSplitter* splitter_row(int* row) const;
    bool HasFile(int i) const { return i >= 0 && i < int(entries_.size()) && !entries_[size_t(i)].file.empty(); }
    std::vector<KErrorInfo> entries_;
    bool atStart_ = true;
};

// Two rows of panes, one above the other, with a bar between them that the
// mouse drags.  Panes are the splitter's children whose identifiers are
// PaneId(row).  A row is given an ideal height and a minimum; a row whose
// ideal is below its minimum is closed, and the last row takes what is left.
// The error splitter keeps the lower row's height when the frame is resized
// and opens it again at its minimum when it was closed at an unchanged size.
class KErrorSplitter : public pw::Wnd {
public:
    static constexpr int kRows = 2;
    static constexpr int kBar = 7;  // the bar's height between the rows
    static constexpr uint32_t PaneId(int row) { return 0xE900u + uint32_t(row) * 16u; }

    KErrorSplitter();
    ~KErrorSplitter() override;
    bool CreateSplitter(pw::HWND parent, const pw::Rect& rect, uint32_t id = 0);
    // The row of a child pane, or -1 when the window is none of its panes.
    int RowOf(pw::HWND pane) const;
    pw::HWND GetPane(int row) const;
    void GetRowInfo(int row, int& current, int& minimum) const;
    void SetRowInfo(int row, int ideal, int minimum);
    virtual void RecalcLayout();
    void RecalcWithoutAdjust();
    pw::Rect BarRect() const;
    bool IsTracking() const { return tracking_; }
    // The frame rectangle and bar height remembered by every error splitter
    // of the process, forgotten again (for a new frame).
    static void ForgetSharedLayout();
    static int SharedGap();

    pw::LRESULT WindowProc(uint32_t msg, pw::WPARAM wp, pw::LPARAM lp) override;

private:
    struct Row {
        int ideal = 0, minimum = 0, current = 0;
    };
    Row rows_[kRows];
    bool tracking_ = false;
    int trackOffset_ = 0;
};

}  // namespace ukit
