// The console-like line view (wrapping, rows, following the output, the
// prompt line, selection, find, delayed refresh) and the error list.
#include "ukit40_ui/errorview.h"
#include "platform_window/syscolors.h"
#include "ukit40_ui/vwview.h"

#include "platform_window/clipboard.h"
#include "platform_window/uiscript.h"

#include <gtest/gtest.h>

namespace ukit {
namespace {

// Gives each test a fresh headless desktop, an empty message box script and an empty clipboard, so
// a check such as "one message box so far" depends on that test alone. Make sizes the view in
// whole text rows, which lets a test count rows instead of pixels. The view begins with one empty
// line, so the first AddLine of a test lands at index 1, not 0.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        pw::Desktop::Reset({640, 480});
        pw::UiScript::Instance().Clear();
        pw::Clipboard::Instance().Clear();
        parent.Create("Window", "", pw::WS_POPUP | pw::WS_VISIBLE, pw::Rect(0, 0, 640, 480), 0, 0);
    }
    // The row height is read from a throwaway view that has no window, because the real one needs
    // its size at creation. A failed ASSERT_TRUE leaves Make only; the calling test runs on.
    void Make(int width, int rows) {
        KVwView probe;
        const int h = probe.line_height();
        ASSERT_TRUE(view.CreateView(parent.GetSafeHwnd(), pw::Rect(0, 0, width, rows * h)));
    }
    // The text of each row as the view lays it out.
    std::vector<std::string> RowTexts() {
        std::vector<std::string> out;
        for (int r = 0; r < view.il_linii(); ++r) {
            const auto& row = view.Rows()[size_t(r)];
            out.push_back(row.line < 0 ? "-" : view.GetLine(row.line).substr(size_t(row.start), size_t(row.length)));
        }
        return out;
    }
    pw::Desktop& D() { return pw::Desktop::Default(); }
    // The parent is declared before the view, so the view is destroyed first.
    pw::Wnd parent;
    KVwView view;
};

TEST_F(ConsoleTest, WrapsAtSeparators) {
    KVwView probe;
    plat::draw::RasterDC dc(plat::draw::Size{4, 4});
    // Measuring with the view's own font makes the widths here agree with the ones podziel wraps
    // by.
    dc.SelectFont(probe.GetFont());
    // One line height is the strip left of the text, where the prompt sign goes. It is added to
    // the text width W when the view is created.
    const int m = probe.line_height();
    // Room for "abc def" exactly, not for the following "g".
    const int W = int(dc.GetTextExtent("abc def").cx) + 1;
    Make(m + W, 6);
    view.ChangeLine(0, "abc defghi");
    // podziel returns the number of rows a line takes and leaves their starts in Breaks, followed
    // by the line length. Here 0 and 4 start "abc " and "defghi", and 10 is the end. After each
    // ChangeLine podziel must run again before Breaks is read.
    EXPECT_EQ(view.podziel(0), 2);
    EXPECT_EQ(view.Breaks(), (std::vector<int>{0, 4, 10})) << "the row breaks after the space";
    const std::string long_ = "abcdefghijklmnop";
    // Counts the longest prefix that is at most W wide. With no separator to break at, that count
    // is also the index of the first character of row two.
    size_t fit = 0;
    while (fit < long_.size() && dc.GetTextExtent(long_.substr(0, fit + 1)).cx <= W) ++fit;
    view.ChangeLine(0, long_.c_str());
    view.podziel(0);
    EXPECT_EQ(view.Breaks()[1], int(fit)) << "no separator: the character that does not fit starts the row";
    // "abc def" fills columns 0 to 6. The one spare pixel in W does not hold the space at column
    // 7, so the space itself opens the second row.
    view.ChangeLine(0, "abc def ghi");
    view.podziel(0);
    EXPECT_EQ(view.Breaks()[1], 7) << "a separator that does not fit starts the next row";
    view.SetWrap(0);
    EXPECT_EQ(view.podziel(0), 1);
}

TEST_F(ConsoleTest, FollowsTheOutputUnlessScrolledBack) {
    Make(400, 5);
    view.RemoveText();
    for (int i = 0; i < 20; ++i) view.AddLine(("line " + std::to_string(i)).c_str());
    // The end is in view and the bottom row is never the last line.
    int line, start;
    view.ostatnia_widoczna(&line, &start);
    EXPECT_EQ(line, 20);
    view.scroll_up();
    view.scroll_up();
    view.scroll_up();
    view.pierwsza_widoczna(&line, &start);
    const int top = line;
    // Both conditions matter: the end is scrolled out of view and the caret is not on it. The
    // caret goes to a visible line so that placing it does not scroll the view.
    view.GotoLine(top + 1, 0);  // the caret in view, away from the end
    view.AddLine("more");
    view.pierwsza_widoczna(&line, &start);
    EXPECT_EQ(line, top) << "scrolled back: the rows stay";
    EXPECT_EQ(view.GetLineCount(), 22);
    EXPECT_EQ(view.GetLine(21), "more");
    // Indices run from 0 to 21 here, so -1 and 22 lie just outside on either side. Changing such a
    // line is ignored, and its parameter reads as 0.
    view.ChangeLine(-1, "x");
    view.ChangeLine(22, "x");
    EXPECT_EQ(view.GetLine(21), "more");
    EXPECT_EQ(view.GetLineParam(22), 0u);
    view.AddLine("a\tb");
    EXPECT_EQ(view.GetLine(22), "a b") << "tabs become spaces";
}

TEST_F(ConsoleTest, PromptLineTakesTypingWhenReadOnly) {
    Make(400, 5);
    view.SetReadOnly(1);
    view.SetPromptVisible(1);
    view.AddLine("output");
    // The prompt line is the last line of the text, so this empty line at index 2 becomes the
    // place to type.
    view.AddLine("");
    view.SetFocus();
    view.GotoLine(2, 0);
    D().TypeText("run 10 ns");
    EXPECT_EQ(view.GetLine(2), "run 10 ns");
    D().PressKey(pw::VK_BACK);
    EXPECT_EQ(view.GetLine(2), "run 10 n");
    view.GotoLine(1, 0);
    D().TypeText("x");
    EXPECT_EQ(view.GetLine(1), "output") << "only the prompt line is editable";
    // Without a visible prompt the read-only state covers the last line too, so the same typing
    // now has no effect.
    view.SetPromptVisible(0);
    view.GotoLine(2, 0);
    D().TypeText("y");
    EXPECT_EQ(view.GetLine(2), "run 10 n");
}

TEST_F(ConsoleTest, SelectionCopyPasteAndFind) {
    Make(400, 6);
    view.AddLine("first line");
    view.AddLine("second line");
    view.AddLine("");
    // Column 6 of "first line" begins "line", and column 3 of "second line" ends "sec". The copied
    // rows are joined by CR LF with none after the last.
    view.SetSel(1, 6, 2, 3);
    view.Copy();
    EXPECT_EQ(pw::Clipboard::Instance().GetData(pw::CF_TEXT).value_or(""), "line\r\nsec");
    view.GotoLine(3, 0);
    pw::Clipboard::Instance().SetData(pw::CF_TEXT, "one\r\ntwo");
    view.Paste();
    EXPECT_EQ(view.GetLine(3), "one") << "only the first line is pasted";
    view.FindState().find = "LINE";
    view.GotoLine(0, 0);
    view.FindNext();
    EXPECT_EQ(view.GetSelStartLine(), 1);
    EXPECT_EQ(view.GetSelStartCol(), 6);
    view.FindNext();
    EXPECT_EQ(view.GetSelStartLine(), 2);
    view.FindNext();
    EXPECT_EQ(view.GetSelStartLine(), 1) << "wraps to the beginning";
    view.FindState().find = "absent";
    view.FindNext();
    ASSERT_EQ(pw::UiScript::Instance().messageBoxes.size(), 1u);
    EXPECT_EQ(pw::UiScript::Instance().messageBoxes[0].text, "The string 'absent' was not found.");
    // Upwards: an occurrence ending at the caret is found, one running past it not.
    view.FindState().find = "line";
    view.FindState().down = false;
    view.GotoLine(2, 9);
    view.FindNext();
    EXPECT_EQ(view.GetSelStartLine(), 1);
}

TEST_F(ConsoleTest, DelayedRefreshBatchesScrolling) {
    Make(400, 4);
    // Thirty lines in four rows leave room to scroll back. They are added before the delay is
    // switched on, so they do not count towards the batch.
    for (int i = 0; i < 30; ++i) view.AddLine("x");
    view.SetDelayedRefresh(true);
    for (int i = 0; i < 6; ++i) view.scroll_up();
    const int before = view.RefreshesDone();
    view.scroll_up();
    EXPECT_EQ(view.RefreshesDone(), before + 1) << "the seventh step flushes";
    // This eighth step opens a new batch and stays pending. Four timer ticks of 200 ms leave it
    // so, and the fifth, at 1000 ms, carries out the refresh.
    view.scroll_up();
    const int after = view.RefreshesDone();
    D().AdvanceTime(200 * 4);
    EXPECT_EQ(view.RefreshesDone(), after);
    D().AdvanceTime(200);
    EXPECT_EQ(view.RefreshesDone(), after + 1) << "five idle ticks flush";
}

TEST_F(ConsoleTest, PaintsPromptAndRows) {
    Make(300, 4);
    view.SetPromptVisible(1);
    view.AddLine("hello");
    // Delivers the pending paint messages before the picture is taken.
    D().PumpMessages();
    const auto shot = D().Snapshot(view.GetSafeHwnd(), true);
    const int h = view.line_height();
    // The ">" of the prompt row is drawn in the text colour.
    bool dark = false;
    // "hello" is the last line, index 1, so the prompt sign belongs to the second row, y from h to
    // 2h, within the first h columns. One black pixel there is enough.
    for (int y = h; y < 2 * h; ++y)
        for (int x = 0; x < h; ++x) dark |= shot.GetPixel(x, y) == 0;
    EXPECT_TRUE(dark);
    bool text = false;
    for (int x = h; x < 100; ++x) text |= shot.GetPixel(x, h / 2) != 0xFFFFFF;
    EXPECT_FALSE(text) << "row 0 is the empty first line";
}

// Stands in for the host of the error list. The base class calls show_error when an error is to be
// displayed and cancel_error when stepping runs out of errors; here both calls are just recorded,
// as "file:line" and as a count.
class ErrorList : public KErrorView {
public:
    std::vector<std::string> shown;
    int cancelled = 0;
    void show_error(const KErrorInfo& e) override { shown.push_back(e.file + ":" + std::to_string(e.line)); }
    void cancel_error() override { ++cancelled; }
};

TEST_F(ConsoleTest, ErrorListSteps) {
    ErrorList list;
    ASSERT_TRUE(list.CreateView(parent.GetSafeHwnd(), pw::Rect(0, 0, 400, 200)));
    list.AddError("x", "a.vhd", 1, 10, 5);
    // An error equal to the one before it in all its values is dropped. A different last value, 6
    // instead of 5, makes a new entry, and plain strings are kept even when equal: 1 + 1 + 2 gives
    // 4.
    list.AddError("x", "a.vhd", 1, 10, 5);
    EXPECT_EQ(list.EntryCount(), 1);
    list.AddError("x", "a.vhd", 1, 10, 6);
    list.AddString("x");
    list.AddString("x");
    EXPECT_EQ(list.EntryCount(), 4);
    list.Reset();
    list.Refresh();
    EXPECT_EQ(list.GetLineCount(), 1);
    EXPECT_EQ(list.AreErrorsAvailable(), 0);
    list.AddString("plain");
    list.AddError("error one", "a.vhd", 1, 3, 1);
    list.AddString("plain");
    list.AddError("error two", "b.vhd", 1, 7, 1);
    // Refresh fills the view from the collected entries and steps to the first error, passing over
    // the plain line in front of it. That is why show_error has run once already.
    list.Refresh();
    EXPECT_EQ(list.shown, (std::vector<std::string>{"a.vhd:3"}));
    EXPECT_EQ(list.GetSelectedLine(), "error one");
    EXPECT_EQ(list.NextError(), 1);
    EXPECT_EQ(list.GetSelectedLine(), "error two");
    // Past the last error the step returns 0, calls cancel_error and drops the selection. The next
    // step then starts again from the first error.
    EXPECT_EQ(list.NextError(), 0);
    EXPECT_EQ(list.cancelled, 1);
    EXPECT_FALSE(list.IsSelected());
    EXPECT_EQ(list.NextError(), 1);
    EXPECT_EQ(list.GetSelectedLine(), "error one");
    EXPECT_EQ(list.GetInfo(0).file, "") << "plain lines give the empty entry";
    EXPECT_EQ(list.GetInfo(3).line, 7);
    // A double click on a plain line does nothing.
    const size_t before = list.shown.size();
    // Row 2 is the second "plain" line. The extra pixel puts the click just inside the row.
    D().DoubleClick(D().ToScreen(list.GetSafeHwnd(), {20, list.GetLineHeight() * 2 + 1}));
    EXPECT_EQ(list.shown.size(), before);
    // Lets the double click time run out, so the next click pair is not joined to the previous
    // one.
    D().AdvanceTime(2000);
    D().DoubleClick(D().ToScreen(list.GetSafeHwnd(), {20, list.GetLineHeight() * 3 + 1}));
    EXPECT_EQ(list.shown.back(), "b.vhd:7");
    // Read-only: typing changes nothing.
    list.SetFocus();
    D().TypeText("zz");
    EXPECT_EQ(list.GetLine(3), "error two");
}

// An editor above an error list in a splitter that fills a 400 by 300 frame.
class ErrorSplitterTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // The splitter layout is shared between instances, so it is cleared before the splitter
        // exists; otherwise heights from an earlier test could carry over.
        KErrorSplitter::ForgetSharedLayout();
        frame.Create("Window", "", pw::WS_POPUP | pw::WS_VISIBLE, pw::Rect(0, 0, 400, 300), 0, 0);
        ASSERT_TRUE(splitter.CreateSplitter(frame.GetSafeHwnd(), pw::Rect(0, 0, 400, 300)));
        // The 10 by 10 rectangles are placeholders. PaneId decides the row of each pane, and the
        // layout gives it its real size.
        ASSERT_TRUE(editor.CreateView(splitter.GetSafeHwnd(), pw::Rect(0, 0, 10, 10), KErrorSplitter::PaneId(0)));
        ASSERT_TRUE(list.CreateView(splitter.GetSafeHwnd(), pw::Rect(0, 0, 10, 10), KErrorSplitter::PaneId(1)));
        minimum = 3 * list.GetLineHeight() + pw::GetSystemMetrics(pw::SM_CYHSCROLL);
        // The host lets the editor take the frame.
        splitter.SetRowInfo(0, 1000, 0);
        splitter.RecalcLayout();
    }
    std::pair<int, int> Heights() {
        int c0 = 0, c1 = 0, m = 0;
        splitter.GetRowInfo(0, c0, m);
        splitter.GetRowInfo(1, c1, m);
        return {c0, c1};
    }
    // The frame is a plain window that does not resize its child, so the splitter is given the new
    // size separately.
    void Resize(int w, int h) {
        frame.SetWindowPos(0, 0, 0, w, h, pw::SWP_NOMOVE | pw::SWP_NOZORDER);
        splitter.SetWindowPos(0, 0, 0, w, h, pw::SWP_NOMOVE | pw::SWP_NOZORDER);
    }
    pw::Wnd frame;
    KErrorSplitter splitter;
    KEditView editor;
    ErrorList list;
    int minimum = 0;
};

TEST_F(ErrorSplitterTest, ListOpensAtItsMinimumAndKeepsItsHeight) {
    const int bar = KErrorSplitter::kBar;
    int cur = 0, min = 0;
    splitter.GetRowInfo(1, cur, min);
    EXPECT_EQ(min, minimum) << "three lines and a scroll bar";
    EXPECT_EQ(splitter.RowOf(list.GetSafeHwnd()), 1);
    EXPECT_EQ(splitter.RowOf(frame.GetSafeHwnd()), -1);
    EXPECT_EQ(Heights(), std::make_pair(300 - bar, 0)) << "a list without entries stays closed";
    EXPECT_EQ(KErrorSplitter::SharedGap(), bar) << "measured at the first layout";
    EXPECT_FALSE(D().IsWindowVisible(list.GetSafeHwnd()));
    // Entries open the list at its minimum (and 3), taking from the editor.
    list.AddError("error", "a.vhd", 1, 2, 1);
    list.Refresh();
    EXPECT_EQ(Heights(), std::make_pair(300 - bar - minimum - 3, minimum + 3));
    EXPECT_TRUE(D().IsWindowVisible(list.GetSafeHwnd()));
    EXPECT_EQ(list.GetWindowRect().top, 300 - minimum - 3);
    // Resizing the frame: the editor takes the change, the list keeps its height.
    struct Step {
        // The repeated 500 by 250 step checks that setting an unchanged size leaves the rows
        // alone. The final 400 by 300 returns to the starting size.
        int w, h;
    } steps[] = {{400, 400}, {500, 250}, {500, 250}, {400, 300}};
    for (const Step& s : steps) {
        Resize(s.w, s.h);
        EXPECT_EQ(Heights(), std::make_pair(s.h - bar - minimum - 3, minimum + 3)) << s.w << "x" << s.h;
    }
    // The bar dragged down to the bottom closes the list ...
    const pw::Rect b = splitter.BarRect();
    const auto at = [&](int y) { return D().ToScreen(splitter.GetSafeHwnd(), pw::Point(200, y)); };
    D().MouseDown(at(b.top + 2));
    D().MouseMove(at(298));
    D().MouseUp(at(298));
    EXPECT_EQ(Heights().second, 0);
    EXPECT_FALSE(splitter.IsTracking());
    // ... and a new frame size keeps it closed, while a layout at the same
    // size opens it again at its minimum.
    Resize(400, 320);
    EXPECT_EQ(Heights(), std::make_pair(320 - bar, 0));
    splitter.RecalcLayout();
    EXPECT_EQ(Heights(), std::make_pair(320 - bar - minimum - 3, minimum + 3));
    // Dragged to a height of its own.
    D().AdvanceTime(2000);
    D().MouseDown(at(splitter.BarRect().top + 1));
    // The bar is gripped one pixel below its top, so moving the mouse to 200 puts the top at 199.
    // This is the editor's height, and the list gets what is left of 320 after the bar.
    D().MouseMove(at(200));
    D().MouseUp(at(200));
    EXPECT_EQ(Heights(), std::make_pair(199, 320 - 199 - bar));
}

TEST_F(ErrorSplitterTest, RefreshWithoutEntriesLeavesTheListClosed) {
    list.AddString("plain");
    list.Reset();
    list.Refresh();
    EXPECT_EQ(Heights().second, 0);
    EXPECT_EQ(list.GetLineCount(), 1);
}

}  // namespace
}  // namespace ukit
