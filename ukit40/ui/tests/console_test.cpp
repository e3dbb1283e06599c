// The console-like line view (wrapping, rows, following the output, the
// prompt line, selection, find, delayed refresh) and the error list.
#include "ukit40_ui/errorview.h"
#include "ukit40_ui/vwview.h"

#include "platform_window/clipboard.h"
#include "platform_window/uiscript.h"

#include <gtest/gtest.h>

namespace ukit {
namespace {

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        pw::Desktop::Reset({640, 480});
        pw::UiScript::Instance().Clear();
        pw::Clipboard::Instance().Clear();
        parent.Create("Window", "", pw::WS_POPUP | pw::WS_VISIBLE, pw::Rect(0, 0, 640, 480), 0, 0);
    }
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
    pw::Wnd parent;
    KVwView view;
};

TEST_F(ConsoleTest, WrapsAtSeparators) {
    KVwView probe;
    plat::draw::RasterDC dc(plat::draw::Size{4, 4});
    dc.SelectFont(probe.GetFont());
    const int m = probe.line_height();
    // Room for "abc def" exactly, not for the following "g".
    const int W = int(dc.GetTextExtent("abc def").cx) + 1;
    Make(m + W, 6);
    view.ChangeLine(0, "abc defghi");
    EXPECT_EQ(view.podziel(0), 2);
    EXPECT_EQ(view.Breaks(), (std::vector<int>{0, 4, 10})) << "the row breaks after the space";
    const std::string long_ = "abcdefghijklmnop";
    size_t fit = 0;
    while (fit < long_.size() && dc.GetTextExtent(long_.substr(0, fit + 1)).cx <= W) ++fit;
    view.ChangeLine(0, long_.c_str());
    view.podziel(0);
    EXPECT_EQ(view.Breaks()[1], int(fit)) << "no separator: the character that does not fit starts the row";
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
    view.GotoLine(top + 1, 0);  // the caret in view, away from the end
    view.AddLine("more");
    view.pierwsza_widoczna(&line, &start);
    EXPECT_EQ(line, top) << "scrolled back: the rows stay";
    EXPECT_EQ(view.GetLineCount(), 22);
    EXPECT_EQ(view.GetLine(21), "more");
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
    for (int i = 0; i < 30; ++i) view.AddLine("x");
    view.SetDelayedRefresh(true);
    for (int i = 0; i < 6; ++i) view.scroll_up();
    const int before = view.RefreshesDone();
    view.scroll_up();
    EXPECT_EQ(view.RefreshesDone(), before + 1) << "the seventh step flushes";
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
    D().PumpMessages();
    const auto shot = D().Snapshot(view.GetSafeHwnd(), true);
    const int h = view.line_height();
    // The ">" of the prompt row is drawn in the text colour.
    bool dark = false;
    for (int y = h; y < 2 * h; ++y)
        for (int x = 0; x < h; ++x) dark |= shot.GetPixel(x, y) == 0;
    EXPECT_TRUE(dark);
    bool text = false;
    for (int x = h; x < 100; ++x) text |= shot.GetPixel(x, h / 2) != 0xFFFFFF;
    EXPECT_FALSE(text) << "row 0 is the empty first line";
}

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
    list.Refresh();
    EXPECT_EQ(list.shown, (std::vector<std::string>{"a.vhd:3"}));
    EXPECT_EQ(list.GetSelectedLine(), "error one");
    EXPECT_EQ(list.NextError(), 1);
    EXPECT_EQ(list.GetSelectedLine(), "error two");
    EXPECT_EQ(list.NextError(), 0);
    EXPECT_EQ(list.cancelled, 1);
    EXPECT_FALSE(list.IsSelected());
    EXPECT_EQ(list.NextError(), 1);
    EXPECT_EQ(list.GetSelectedLine(), "error one");
    EXPECT_EQ(list.GetInfo(0).file, "") << "plain lines give the empty entry";
    EXPECT_EQ(list.GetInfo(3).line, 7);
    // A double click on a plain line does nothing.
    const size_t before = list.shown.size();
    D().DoubleClick(D().ToScreen(list.GetSafeHwnd(), {20, list.GetLineHeight() * 2 + 1}));
    EXPECT_EQ(list.shown.size(), before);
    D().AdvanceTime(2000);
    D().DoubleClick(D().ToScreen(list.GetSafeHwnd(), {20, list.GetLineHeight() * 3 + 1}));
    EXPECT_EQ(list.shown.back(), "b.vhd:7");
    // Read-only: typing changes nothing.
    list.SetFocus();
    D().TypeText("zz");
    EXPECT_EQ(list.GetLine(3), "error two");
}

}  // namespace
}  // namespace ukit
