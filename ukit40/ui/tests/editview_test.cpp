// The text editor: the line store and its editing rules, the undo ring,
// colour ranges, pagination, positions and find and replace, driven on the
// headless window model.
#include "ukit40_ui/editview.h"
#include "ukit40_ui/finddialog.h"
#include "ukit40_ui/vwview.h"

#include "platform_draw/raster.h"
#include "platform_window/clipboard.h"
#include "platform_window/uiscript.h"

#include <gtest/gtest.h>

#include <sstream>

namespace ukit {
namespace {

using Lines = std::vector<std::string>;

// Plays the host that owns the modified flag: the editor reports changes through SetModified and
// asks through IsModified, and the list of calls shows the last thing it reported. Key and Char
// send messages straight to the window, so they need no focus, but modifier keys must be set on
// the desktop separately. The cast in Char keeps characters above 127 from being sign-extended.
class TestEdit : public KEditView {
public:
    int modified = 0;
    std::vector<int> modifiedCalls;
    void SetModified(int m) override {
        modified = m;
        modifiedCalls.push_back(m);
    }
    int IsModified() override { return modified; }
    void Key(uint32_t vk) { SendMessage(pw::WM_KEYDOWN, vk, 0); }
    void Char(char c) { SendMessage(pw::WM_CHAR, pw::WPARAM(uint8_t(c)), 0); }
};

// Shares one focused editor, 400 by 300, on a desktop that is reset for each test. Load and Text
// convert between a list of lines and the editor's content, so expectations can be written as
// whole texts.
class EditTest : public ::testing::Test {
protected:
    void SetUp() override {
        pw::Desktop::Reset({640, 480});
        pw::UiScript::Instance().Clear();
        pw::Clipboard::Instance().Clear();
        // This flag lives outside the view, so it would otherwise carry over from one test to the
        // next.
        TextJustSaved() = false;
        parent.Create("Window", "", pw::WS_POPUP | pw::WS_VISIBLE, pw::Rect(0, 0, 640, 480), 0, 0);
        ASSERT_TRUE(view.CreateView(parent.GetSafeHwnd(), pw::Rect(0, 0, 400, 300)));
        view.SetFocus();
    }
    // Each line gets a CR LF, the last one too. The loader does not turn that final break into an
    // extra empty line, so Load followed by Text gives back the same list.
    void Load(const Lines& lines) {
        std::string text;
        for (const auto& l : lines) text += l + "\r\n";
        std::istringstream in(text);
        view.LoadText(in);
    }
    Lines Text() {
        Lines out;
        for (int i = 0; i < view.GetLineCount(); ++i) out.push_back(view.GetLine(i));
        return out;
    }
    pw::Desktop& D() { return pw::Desktop::Default(); }
    pw::Wnd parent;
    TestEdit view;
};

TEST_F(EditTest, NewViewHasOneEmptyLine) {
    // A view has its one empty line from construction, before any window is created.
    TestEdit fresh;
    EXPECT_EQ(fresh.GetLineCount(), 1);
    EXPECT_EQ(fresh.GetLine(0), "");
    EXPECT_EQ(view.PositionIndicator(), "     Ln 1, Col 1");
    // Five blanks pad the eleven characters of "Ln 1, Col 1" to 16.
    EXPECT_EQ(view.PositionIndicator().size(), 16u);
}

TEST_F(EditTest, CopyTextOfSelections) {
    struct Case {
        int sl, sc, el, ec;
        const char* text;
    } cases[] = {
        {0, 1, 1, 2, "bc\r\nde"},
        {0, 1, 1, 3, "bc\r\ndef\r\n"},
        {0, 0, 0, 3, "abc"},  // one line never gets a break
        {0, 3, 1, 0, "\r\n"},
    };
    Load({"abc", "def"});
    for (const Case& c : cases) {
        view.SetSel(c.sl, c.sc, c.el, c.ec);
        view.Copy();
        EXPECT_EQ(pw::Clipboard::Instance().GetData(pw::CF_TEXT).value_or("?"), c.text) << c.sl << c.sc << c.el << c.ec;
    }
}

TEST_F(EditTest, PasteSplitsAtCarriageReturns) {
    Load({"xyz"});
    view.GotoLine(0, 2);
    // Inserted at column 2 of "xyz", the first piece joins "xy" and the last one takes the
    // remaining "z", giving "xya" and "bz". The caret ends after the pasted "b", and a single undo
    // takes back the whole paste.
    pw::Clipboard::Instance().SetData(pw::CF_TEXT, "a\r\nb");
    view.Paste();
    EXPECT_EQ(Text(), (Lines{"xya", "bz"}));
    EXPECT_EQ(view.GetCurLine(), 1);
    EXPECT_EQ(view.GetCurCol(), 1);
    view.Undo();
    EXPECT_EQ(Text(), (Lines{"xyz"}));
    // A lone LF stays in the text.
    pw::Clipboard::Instance().SetData(pw::CF_TEXT, "p\nq");
    view.GotoLine(0, 0);
    view.Paste();
    EXPECT_EQ(Text(), (Lines{"p\nqxyz"}));
}

TEST_F(EditTest, ErasingSelections) {
    struct Case {
        int sl, sc, el, ec;
        // The undone text is listed separately because it can differ from the loaded one.
        Lines after, undone;
    } cases[] = {
        {1, 0, 2, 3, {"L0", "L3"}, {"L0", "abc", "def", "L3"}},
        {1, 1, 2, 3, {"L0", "a", "L3"}, {"L0", "abc", "def", "L3"}},
        {0, 1, 0, 2, {"L", "abc", "def", "L3"}, {"L0", "abc", "def", "L3"}},
        // To the end of the last line: an empty last line stays, and stays
        // after the undo too.
        {1, 0, 3, 2, {"L0", ""}, {"L0", "abc", "def", "L3", ""}},
        {0, 0, 3, 2, {""}, {"L0", "abc", "def", "L3", ""}},
    };
    for (const Case& c : cases) {
        Load({"L0", "abc", "def", "L3"});
        view.SetSel(c.sl, c.sc, c.el, c.ec);
        view.Delete();
        EXPECT_EQ(Text(), c.after) << c.sl << c.sc << c.el << c.ec;
        view.Undo();
        EXPECT_EQ(Text(), c.undone) << "undo of " << c.sl << c.sc << c.el << c.ec;
    }
}

TEST_F(EditTest, TypingReturnBackspaceAndWordWrap) {
    Load({"hello world"});
    view.SetWordWrap(10);
    view.GotoLine(0, 11);
    view.Char('x');
    EXPECT_EQ(Text(), (Lines{"hello", "worldx"}));
    EXPECT_EQ(view.GetCurLine(), 1);
    EXPECT_EQ(view.GetCurCol(), 6);
    Load({"helloworld12"});
    view.GotoLine(0, 12);
    view.Char('x');
    EXPECT_EQ(Text(), (Lines{"helloworld12x"})) << "no space, no wrap";
    view.SetWordWrap(0);
    // With indenting on, Return copies the two leading blanks of the line to the new one and puts
    // the caret behind them.
    view.SetIndent(1);
    Load({"  ab"});
    view.GotoLine(0, 3);
    view.Key(pw::VK_RETURN);
    EXPECT_EQ(Text(), (Lines{"  a", "  b"}));
    EXPECT_EQ(view.GetCurCol(), 2);
    // Backspace joins two lines only from column 0, so Home comes first. The copied blanks stay,
    // which gives "  a" + "  b".
    view.Key(pw::VK_HOME);
    view.Key(pw::VK_BACK);
    EXPECT_EQ(Text(), (Lines{"  a  b"}));
    view.GotoLine(0, 0);
    const int beeps = view.Beeps();
    view.Key(pw::VK_BACK);
    EXPECT_EQ(view.Beeps(), beeps + 1) << "Backspace at (0, 0) beeps";
    view.SetReadOnly(1);
    view.Char('q');
    EXPECT_EQ(Text(), (Lines{"  a  b"}));
    // The refused character in the read-only text is the second beep after the count was taken.
    EXPECT_EQ(view.Beeps(), beeps + 2);
}

TEST_F(EditTest, CtrlYAndBlockIndent) {
    Load({"one", "two", "three"});
    view.GotoLine(0, 1);
    D().SetKeyDown(pw::VK_CONTROL, true);
    // 25 is the control character for Ctrl+Y. It cuts the whole caret line, whatever the column,
    // and puts it on the clipboard with its break. The Ctrl key is held on the desktop as well, as
    // it would be with real typing.
    view.Char(25);
    D().SetKeyDown(pw::VK_CONTROL, false);
    EXPECT_EQ(Text(), (Lines{"two", "three"}));
    EXPECT_EQ(pw::Clipboard::Instance().GetData(pw::CF_TEXT).value_or(""), "one\r\n");
    view.GotoLine(1, 0);
    D().SetKeyDown(pw::VK_CONTROL, true);
    view.Char(25);
    D().SetKeyDown(pw::VK_CONTROL, false);
    EXPECT_EQ(Text(), (Lines{"two", ""})) << "the last line keeps its place";
    Load({" a", "b", "\tc"});
    // Shift+Tab takes one leading blank or tab from each selected line and leaves "b", which has
    // none, alone. The selection survives this, so the following Tab indents all three lines. Each
    // of the two commands is one undo step.
    view.SetSel(0, 0, 2, 1);
    D().SetKeyDown(pw::VK_SHIFT, true);
    view.Char('\t');
    D().SetKeyDown(pw::VK_SHIFT, false);
    EXPECT_EQ(Text(), (Lines{"a", "b", "c"}));
    view.Char('\t');
    EXPECT_EQ(Text(), (Lines{"\ta", "\tb", "\tc"}));
    view.Undo();
    view.Undo();
    EXPECT_EQ(Text(), (Lines{" a", "b", "\tc"}));
}

TEST_F(EditTest, MovementKeys) {
    Load({"abc def", "gh", "ijk"});
    view.SetSel(1, 1, 2, 1);
    view.Key(pw::VK_UP);
    EXPECT_EQ(view.GetCurLine(), 0);
    EXPECT_EQ(view.GetCurCol(), 0);
    EXPECT_FALSE(view.IsSelected());
    view.GotoLine(2, 1);
    D().SetKeyDown(pw::VK_CONTROL, true);
    view.Key(pw::VK_DOWN);
    EXPECT_EQ(view.GetCurCol(), 3) << "Ctrl+Down on the last line goes to its end";
    const int beeps = view.Beeps();
    view.Key(pw::VK_DOWN);
    EXPECT_EQ(view.Beeps(), beeps + 1);
    view.GotoLine(0, 0);
    view.Key(pw::VK_RIGHT);
    EXPECT_EQ(view.GetCurCol(), 4) << "word end, then past the spaces";
    D().SetKeyDown(pw::VK_CONTROL, false);
    D().SetKeyDown(pw::VK_SHIFT, true);
    // With Shift held, End extends from the caret at column 4 to the line end at 7 and so selects
    // "def". Without tabs the expanded column equals the plain one.
    view.Key(pw::VK_END);
    D().SetKeyDown(pw::VK_SHIFT, false);
    EXPECT_EQ(view.GetSelectedLine(), "def");
    EXPECT_EQ(view.GetCurColExpanded(), 7);
}

TEST_F(EditTest, LoadAndStoreTextFiles) {
    // CR, LF and CR LF each end a line, even when mixed in one file.
    std::istringstream in(std::string("a\rb\nc\r\n"));
    view.LoadText(in);
    EXPECT_EQ(Text(), (Lines{"a", "b", "c"}));
    // A line longer than 4096 characters is split on loading: 5000 gives 4096 and 904.
    std::istringstream longLine(std::string(5000, 'x'));
    view.LoadText(longLine);
    ASSERT_EQ(view.GetLineCount(), 2);
    EXPECT_EQ(view.line_length(0), 4096);
    EXPECT_EQ(view.line_length(1), 904);
    std::istringstream empty{std::string()};
    view.LoadText(empty);
    EXPECT_EQ(Text(), (Lines{""}));
    Load({"p", "q"});
    std::ostringstream out;
    // Storing writes CR LF after each line including the last, whatever breaks the text was loaded
    // with.
    view.StoreText(out);
    EXPECT_EQ(out.str(), "p\r\nq\r\n");
    std::string error;
    EXPECT_FALSE(view.LoadFile("/nonexistent/x.vhd", &error));
    EXPECT_NE(error.find("/nonexistent/x.vhd"), std::string::npos);
    EXPECT_EQ(Text(), (Lines{"p", "q"})) << "a failed load keeps the text";
}

TEST_F(EditTest, UndoRingKeepsTheLast512Steps) {
    Load({""});
    // Each typed character is a step of its own, so 600 of them overrun the ring of 512. The
    // oldest steps are lost, and the 600 - 512 = 88 characters they typed can no longer be taken
    // back.
    for (int i = 0; i < 600; ++i) view.Char('a' + char(i % 26));
    int undone = 0;
    while (view.CanUndo()) {
        view.Undo();
        ++undone;
    }
    EXPECT_EQ(undone, 512);
    EXPECT_EQ(view.line_length(0), 88) << "the first 88 steps are gone";
    view.Redo();
    EXPECT_EQ(view.line_length(0), 89);
    view.Char('!');
    EXPECT_FALSE(view.CanRedo()) << "a new edit ends redo";
}

TEST_F(EditTest, UndoRedoRestoresLinesAndCaret) {
    Load({"abcd", "xy"});
    view.GotoLine(0, 2);
    view.Key(pw::VK_RETURN);
    EXPECT_EQ(Text(), (Lines{"ab", "cd", "xy"}));
    view.Undo();
    EXPECT_EQ(Text(), (Lines{"abcd", "xy"}));
    EXPECT_EQ(view.GetCurLine(), 0);
    EXPECT_EQ(view.GetCurCol(), 2);
    view.Redo();
    EXPECT_EQ(Text(), (Lines{"ab", "cd", "xy"}));
    // Delete at the end of a line joins; undo splits and restores flags.
    Load({"ab", "cd"});
    // The bookmark sits on the line that the join removes, so the undo has to bring back the flag
    // together with the line.
    view.SetLineData(1, KEditLine::kBookmark);
    view.GotoLine(0, 2);
    view.Delete();
    EXPECT_EQ(Text(), (Lines{"abcd"}));
    view.Undo();
    EXPECT_EQ(Text(), (Lines{"ab", "cd"}));
    EXPECT_EQ(view.GetLineData(1), KEditLine::kBookmark);
    // An error mark goes with the edit and does not come back.
    view.MarkError(0);
    view.GotoLine(0, 0);
    view.Char('z');
    EXPECT_EQ(view.GetLineData(0) & KEditLine::kError, 0);
    view.Undo();
    EXPECT_EQ(view.GetLine(0), "ab");
    EXPECT_EQ(view.GetLineData(0) & KEditLine::kError, 0);
    // Cutting to the end of the last line, then undoing.
    Load({"abc", "def"});
    view.SetSel(0, 1, 1, 3);
    view.Cut();
    EXPECT_EQ(Text(), (Lines{"a", ""}));
    view.Undo();
    EXPECT_EQ(Text(), (Lines{"abc", "def", ""}));
}

TEST_F(EditTest, ModifiedStateFollowsSaves) {
    Load({"x"});
    view.Char('a');
    EXPECT_EQ(view.modified, 1);
    std::ostringstream out;
    view.StoreText(out);
    // The editor does not clear the flag itself; that is the host's part after storing. The undo
    // then leads to a text that differs from the stored one, so the editor must report a change
    // again.
    view.modified = 0;  // the host saved
    view.Undo();
    EXPECT_EQ(view.modifiedCalls.back(), 1) << "undoing past a save modifies the text";
}

// Supplies colours the way a host editor does, by setting ranges of colour, start and length for
// the line it is asked about. The length check keeps the ranges inside the line, since the last
// one ends at column 7. Colours are in blue-green-red order, so 0x0000FF is red.
class ColourEdit : public TestEdit {
public:
    void GetLineColors(int line) override {
        if (GetLine(line).size() >= 7) {
            SetTextColor(0x0000FF, 0, 3);
            SetTextColor(0xFF0000, 5, 2);
            SetTextColor(GetTextColor(), 3, 1);  // the default adds nothing
        }
    }
};

TEST(EditColours, RangesCutLinesIntoPieces) {
    pw::Desktop::Reset({640, 480});
    ColourEdit view;
    view.AddLine("abcdefgh", 1);
    view.ColorAll();
    ASSERT_NE(view.LineRecord(0).Ranges(), nullptr);
    EXPECT_EQ(view.LineRecord(0).Ranges()->GetCount(), 2);
    std::vector<std::tuple<int, int, uint32_t>> pieces;
    // Pieces cover the whole line, with gaps between ranges filled in the default colour: the
    // eight characters are cut at 3, 5 and 7.
    for (const auto& p : view.LinePieces(0, false)) pieces.emplace_back(p.start, p.length, p.text);
    EXPECT_EQ(pieces, (std::vector<std::tuple<int, int, uint32_t>>{
                          {0, 3, 0x0000FF}, {3, 2, 0}, {5, 2, 0xFF0000}, {7, 1, 0}}));
    // Selection inverts its piece.
    view.SetSel(0, 1, 0, 2);
    const auto sel = view.LinePieces(0, false);
    ASSERT_GE(sel.size(), 2u);
    // Selecting only "b" splits the red range, so the second piece is that one character. Its text
    // colour is inverted from red, and its background from white to black.
    EXPECT_EQ(sel[1].text, 0x0000FFu ^ 0xFFFFFFu);
    EXPECT_EQ(sel[1].back, 0x000000u);
    // A range added inside a longer one: in front of it, the rest split off.
    KEditLine line("0123456789");
    line.AddRangeText(0, 10, 1);
    // The new range over columns 3 and 4 comes first in the list, and the old one keeps columns 0
    // to 2. No third range is made for columns 5 to 9.
    line.AddRangeText(3, 2, 2);
    ASSERT_EQ(line.Ranges()->GetCount(), 2);
    EXPECT_EQ((*line.Ranges())[0].colour, 2u);
    EXPECT_EQ((*line.Ranges())[1].length, 3) << "the earlier range is cut at the new start";
    // Editing drops a line's ranges.
    line.InsertAt(0, 'x');
    // Ranges hold columns, which an edit would shift, so the line must be coloured again after a
    // change.
    EXPECT_EQ(line.Ranges(), nullptr);
}

TEST_F(EditTest, MarginsFollowTheDigitCount) {
    view.SetLineNumbering(1);
    // The x position of column 0 is the width of the left margin. Room for two digits is reserved
    // even with a single line.
    const int nine = view.line_width(0, 0);  // two digits
    // Together with the initial empty line these make 99, the largest count that still needs two
    // digits.
    for (int i = 0; i < 98; ++i) view.AddLine("x", 0);
    EXPECT_EQ(view.GetLineCount(), 99);
    EXPECT_EQ(view.get_left_margin(), nine);
    view.AddLine("x", 0);
    EXPECT_EQ(view.get_left_margin(), nine * 3 / 2) << "100 lines: three digits";
    view.SetLineNumbering(0);
    view.SetSelectionMargin(1);
    EXPECT_EQ(view.get_left_margin(), 9);
}

TEST(EditProfile, FontDescriptions) {
    plat::draw::Font defaults;
    defaults.faceName = "Arial";
    // A description has 14 comma-separated fields, with the height first, the weight fifth and the
    // face name last. One field too few gives back the defaults as a whole, not a mix of both.
    // ProfileFontText writes the same form, so a font survives the round trip.
    const auto f = KEditView::ParseProfileFont("12,0,0,0,400,0,0,0,0,3,2,1,49,Courier New", defaults);
    EXPECT_EQ(f.height, 12);
    EXPECT_EQ(f.weight, 400);
    EXPECT_EQ(f.faceName, "Courier New");
    EXPECT_EQ(KEditView::ProfileFontText(f), "12,0,0,0,400,0,0,0,0,3,2,1,49,Courier New");
    EXPECT_EQ(KEditView::ParseProfileFont("12,0,0,0,400,0,0,0,0,3,2,1,49", defaults), defaults) << "13 fields";
    EXPECT_EQ(KEditView::ParseProfileFont("", defaults), defaults);
}

TEST_F(EditTest, PaginationAndPdf) {
    // A printer page that holds 40 lines of the print font.
    plat::draw::RasterDC probe(plat::draw::Size{10, 10}, 96);
    probe.SelectFont(view.GetFont());
    // The probe has the same 96 dpi as the printers below, so its row height holds for them too.
    // Of the 43 rows on a page, 40 carry text.
    const int rowHeight = probe.GetTextExtent("ABC").cy;
    struct Case {
        int lines, pages;
    } cases[] = {{100, 3}, {80, 3}, {39, 1}, {1, 1}};
    for (const Case& c : cases) {
        Lines text(size_t(c.lines), "line");
        Load(text);
        plat::draw::RasterDC printer(plat::draw::Size{400, rowHeight * 43}, 96);
        auto job = view.BeginPrinting(printer, false, "t.vhd");
        EXPECT_EQ(job.linesPerPage, 40);
        EXPECT_EQ(job.maxPage, c.pages) << c.lines;
    }
    Load({"a", "b", "c"});
    // Printing a selection limits the job to the selected lines, here two, which fit on one page.
    view.SetSel(1, 0, 2, 1);
    plat::draw::RasterDC printer(plat::draw::Size{400, rowHeight * 43}, 96);
    auto job = view.BeginPrinting(printer, true, "t.vhd");
    EXPECT_TRUE(job.selection);
    EXPECT_EQ(job.firstPage, 1);
    EXPECT_EQ(job.lastPage, 1);
    // The process id in the name keeps test runs at the same time from writing to the same file.
    const auto pdf = std::filesystem::temp_directory_path() / ("editview_" + std::to_string(getpid()) + ".pdf");
    std::string error;
    ASSERT_TRUE(view.PrintToPdf(pdf, false, "t.vhd", &error)) << error;
    EXPECT_GT(std::filesystem::file_size(pdf), 500u);
    std::filesystem::remove(pdf);
}

TEST_F(EditTest, ScrollPositionsAreSixteenBit) {
    struct Case {
        int line, count, pos;
    } cases[] = {{1000, 30000, 1000}, {40000, 40000, 156}, {9000000, 9000000, 137}};
    for (const Case& c : cases) EXPECT_EQ(KEditView::LineToScroll(c.line, c.count), c.pos);
    // The way back loses the remainder: 156 * 256 is 39936, up to 255 lines short of the line that
    // was converted.
    EXPECT_EQ(KEditView::ScrollToLine(156, 40000), 156 * 256);
    Load(Lines(40000, "x"));
    pw::SCROLLINFO si;
    D().GetScrollInfo(view.GetSafeHwnd(), pw::SB_VERT, &si);
    EXPECT_EQ(si.nMax, 39999 >> 8);
}

TEST_F(EditTest, FindNextWrapsAndAsks) {
    Load({"ab, ab"});
    view.FindState().find = "ab";
    view.FindNext();
    EXPECT_EQ(view.GetSelStartCol(), 0);
    view.FindNext();
    EXPECT_EQ(view.GetSelStartCol(), 4);
    // The answer is queued before the search because the message box is opened and answered inside
    // FindNext.
    pw::UiScript::Instance().messageBoxAnswers.push_back(pw::IDYES);
    view.FindNext();
    ASSERT_EQ(pw::UiScript::Instance().messageBoxes.size(), 1u);
    EXPECT_EQ(pw::UiScript::Instance().messageBoxes[0].text,
              "Cannot find more occurences of \"ab\".\nContinue from the beginning?");
    EXPECT_EQ(view.GetSelStartCol(), 0);
    // The only occurrence, selected, is reported as not found.
    Load({"xx AB yy"});
    view.FindState().find = "ab";  // any case
    view.FindNext();
    EXPECT_EQ(view.GetSelectedLine(), "AB");
    // Drops the earlier question, so the check for exactly one box sees the new message alone.
    pw::UiScript::Instance().Clear();
    view.FindNext();
    ASSERT_EQ(pw::UiScript::Instance().messageBoxes.size(), 1u);
    EXPECT_EQ(pw::UiScript::Instance().messageBoxes[0].text, "The string 'ab' was not found.");
    // Upwards: the last occurrence before the caret on its line.
    Load({"ab ab ab"});
    // The third "ab" ends at column 8, beyond the caret at 7, so the search upwards takes the
    // second one at column 3.
    view.GotoLine(0, 7);
    view.FindState().down = false;
    view.FindNext();
    EXPECT_EQ(view.GetSelStartCol(), 3);
    view.FindState().matchCase = true;
    view.FindState().down = true;
    // find_in_line returns the column of the match, or -1 when the line has none.
    EXPECT_EQ(view.find_in_line(0, 0, -1), 0);
    view.FindState().find = "AB";
    EXPECT_EQ(view.find_in_line(0, 0, -1), -1);
}

TEST_F(EditTest, ReplaceAllIsOneStep) {
    Load({"aaa", "b"});
    KEditView::FindOptions o;
    o.find = "a";
    // The replacement contains the searched text. Inserted characters are not searched again, so
    // three hits give six letters and the replacing comes to an end.
    o.replace = "aa";
    view.OnFindReplace(KEditView::FR_REPLACEALL, o);
    EXPECT_EQ(Text(), (Lines{"aaaaaa", "b"}));
    ASSERT_FALSE(pw::UiScript::Instance().messageBoxes.empty());
    EXPECT_EQ(pw::UiScript::Instance().messageBoxes.back().text, "3 occurences replaced.");
    // A single undo must restore the text and leave nothing more to undo, although three places
    // were changed.
    view.Undo();
    EXPECT_EQ(Text(), (Lines{"aaa", "b"}));
    EXPECT_FALSE(view.CanUndo());
    o.find = "zzz";
    view.OnFindReplace(KEditView::FR_REPLACEALL, o);
    EXPECT_FALSE(view.CanUndo()) << "no hit, no step";
    // Replace of the selected match, then on to the next.
    Load({"cat cat"});
    o.find = "cat";
    o.replace = "dog";
    // Replace acts on the selection when it matches the text, then searches on from there, which
    // selects the second "cat" at column 4.
    view.SetSel(0, 0, 0, 3);
    view.OnFindReplace(KEditView::FR_REPLACE, o);
    EXPECT_EQ(view.GetLine(0), "dog cat");
    EXPECT_EQ(view.GetSelStartCol(), 4);
}

TEST_F(EditTest, MouseSelectsTextAndMarginLines) {
    Load({"alpha beta", "gamma", "delta"});
    view.SetSelectionMargin(1);
    const int h = view.GetLineHeight();
    const auto at = [&](int x, int y) { return D().ToScreen(view.GetSafeHwnd(), pw::Point(x, y)); };
    // x = 3 lies in the selection margin, 9 pixels wide, so the click selects a whole line. h + 2
    // is just inside the second row.
    D().Click(at(3, h + 2));
    EXPECT_EQ(view.GetSelectedLine(), "gamma");
    // line_width gives the x position of a column including the margin, so it can be used as a
    // mouse position. Column 7 is inside "beta".
    D().DoubleClick(at(view.line_width(0, 7), 2));
    EXPECT_EQ(view.GetSelectedLine(), "beta");
    // Without the pause the next press would count as part of the double click.
    D().AdvanceTime(2000);
    D().MouseDown(at(view.line_width(0, 2), 2));
    D().MouseMove(at(view.line_width(1, 3), h + 2));
    D().MouseUp(at(view.line_width(1, 3), h + 2));
    EXPECT_EQ(view.SelectedText(), "pha beta\r\ngam");
}

TEST_F(EditTest, PaintsTextSelectionAndMarkers) {
    Load({"entity e is", "end;"});
    view.SetSelectionMargin(1);
    view.ToggleBookmark(1);
    view.SetSel(0, 0, 0, 6);
    D().PumpMessages();
    const auto shot = D().Snapshot(view.GetSafeHwnd(), true);
    const int h = view.GetLineHeight();
    // The selection is drawn inverted (black background), the rest white.
    EXPECT_EQ(shot.GetPixel(view.line_width(0, 1), 1), 0x000000u);
    EXPECT_EQ(shot.GetPixel(390, h / 2), 0x000000u) << "the selected row is inverted right of its text";
    EXPECT_EQ(shot.GetPixel(390, h + h / 2), 0xFFFFFFu);
    // The bookmark arrow is blue in the margin of line 1.
    EXPECT_EQ(shot.GetPixel(8, h + h / 2), 0xFF0000u);
    EXPECT_EQ(shot.GetPixel(4, 2), 0xC0C0C0u) << "margin colour";
}

// ---- Drag and drop of text between editors ----

class EditDragTest : public EditTest {
protected:
    void SetUp() override {
        EditTest::SetUp();
        ASSERT_TRUE(other.CreateView(parent.GetSafeHwnd(), pw::Rect(410, 0, 630, 300)));
    }
    // The screen point of a text position of an editor.
    pw::Point At(TestEdit& v, int line, int col) {
        // Half a row down puts the point in the middle of the line. The row comes straight from
        // the line number, so the editor must not be scrolled vertically.
        const int h = v.GetLineHeight();
        return D().ToScreen(v.GetSafeHwnd(), pw::Point(v.line_width(line, col) - v.GetHScroll(), line * h + h / 2));
    }
    static Lines TextOf(const TestEdit& v) {
        Lines out;
        for (int i = 0; i < v.GetLineCount(); ++i) out.push_back(v.GetLine(i));
        return out;
    }
    static void LoadInto(TestEdit& v, const Lines& lines) {
        std::string text;
        for (const auto& l : lines) text += l + "\r\n";
        std::istringstream in(text);
        v.LoadText(in);
    }
    TestEdit other;
};

TEST_F(EditDragTest, DraggingSelectedTextWithinAndBetweenEditors) {
    struct Case {
        const char* name;
        Lines source;
        int sl, sc, el, ec;  // the selection dragged
        bool toOther;        // dropped on the second editor, else on the first
        int line, col;       // where it is dropped
        bool ctrl, drop, sourceReadOnly, targetReadOnly;
        Lines sourceAfter, otherAfter;
        std::string selectedAfter;  // in the editor that took the drop
    } cases[] = {
        {"move inside", {"abc def", "ghi"}, 0, 0, 0, 4, false, 1, 3, false, true, false, false,
         {"def", "ghiabc "}, {"xyz"}, "abc "},
        {"copy inside with Ctrl", {"abc def", "ghi"}, 0, 0, 0, 4, false, 1, 3, true, true, false, false,
         {"abc def", "ghiabc "}, {"xyz"}, "abc "},
        {"move of two lines, target corrected", {"one", "two", "three"}, 0, 1, 1, 1, false, 2, 2, false, true, false,
         false, {"owo", "thne", "tree"}, {"xyz"}, "ne\r\nt"},
        {"move to the other editor", {"abc def", "ghi"}, 0, 0, 0, 4, true, 0, 1, false, true, false, false,
         {"def", "ghi"}, {"xabc yz"}, "abc "},
        {"copy to the other editor", {"abc def", "ghi"}, 0, 4, 1, 3, true, 0, 3, true, true, false, false,
         {"abc def", "ghi"}, {"xyzdef", "ghi", ""}, "def\r\nghi\r\n\r\n"},
        {"read-only target refuses", {"abc def"}, 0, 0, 0, 3, true, 0, 1, false, true, false, true, {"abc def"},
         {"xyz"}, ""},
        {"read-only source only copies", {"abc def"}, 0, 0, 0, 3, true, 0, 0, false, true, true, false,
         {"abc def"}, {"abcxyz"}, "abc"},
        {"let go with Escape", {"abc def"}, 0, 0, 0, 3, true, 0, 1, false, false, false, false, {"abc def"}, {"xyz"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadInto(view, c.source);
        LoadInto(other, {"xyz"});
        view.SetReadOnly(c.sourceReadOnly);
        other.SetReadOnly(c.targetReadOnly);
        view.SetSel(c.sl, c.sc, c.el, c.ec);
        // The press has to hit the selection to start a drag. On one line it goes one character
        // in; over several lines it is at the selection's start.
        const pw::Point press = At(view, c.sl, c.sc + (c.sl == c.el ? 1 : 0));
        TestEdit& target = c.toOther ? other : view;
        const uint32_t keys = pw::MK_LBUTTON | (c.ctrl ? pw::MK_CONTROL : 0);
        // The drag runs inside the button press, so its path, keys and outcome are queued
        // beforehand. The points are worked out while the text is still unchanged.
        pw::DragDrop::Instance().ScriptDrag({{press, keys}, {At(target, c.line, c.col), keys}}, c.drop);
        D().AdvanceTime(2000);  // no double click
        D().MouseDown(press);
        D().MouseUp(press);
        // A move changes both editors, while a copy, a refused drop and an abandoned drag leave
        // the source as it was.
        EXPECT_EQ(TextOf(view), c.sourceAfter);
        EXPECT_EQ(TextOf(other), c.otherAfter);
        EXPECT_EQ(target.SelectedText(), c.selectedAfter);
        // Neither editor may stay in its drag state, also after a refusal or Escape.
        EXPECT_FALSE(view.IsDragSource());
        EXPECT_FALSE(target.IsDropTarget());
        // Each editor takes back its part of the drop in one step.
        while (view.CanUndo()) view.Undo();
        while (other.CanUndo()) other.Undo();
        EXPECT_EQ(TextOf(view), c.source);
        EXPECT_EQ(TextOf(other), Lines{"xyz"});
        view.SetReadOnly(0);
        other.SetReadOnly(0);
    }
}

TEST_F(EditDragTest, DropOnTheSelectionOnlyMovesTheCaret) {
    LoadInto(view, {"abc def"});
    view.SetSel(0, 0, 0, 4);
    // Both points lie inside the selected columns 0 to 4, so the text would be dropped on itself.
    // This counts as a plain click: no edit, no undo step, and the selection is dropped.
    pw::DragDrop::Instance().ScriptDrag({{At(view, 0, 1)}, {At(view, 0, 2)}}, true);
    D().MouseDown(At(view, 0, 1));
    D().MouseUp(At(view, 0, 1));
    EXPECT_EQ(view.GetLine(0), "abc def");
    EXPECT_FALSE(view.IsSelected());
    EXPECT_EQ(view.GetCurCol(), 1) << "released without a drop: the caret at the pressed point";
    EXPECT_FALSE(view.CanUndo());
}

TEST(EditDropText, BreakBeforeAnEmptyLastLineIsDropped) {
    struct Case {
        const char* text;
        Lines pieces;
    } cases[] = {
        {"a", {"a"}},
        {"a\r\n", {"a", ""}},
        {"a\r\n\r\n", {"a", ""}},  // Paste makes three lines of it
        {"a\r\nb", {"a", "b"}},
        {"\r\n", {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(KEditView::SplitDropText(c.text), c.pieces) << c.text;
}

TEST_F(EditDragTest, DragOverScrollsNearTheEdgesAndAnswersTheEffect) {
    Lines many;
    for (int i = 0; i < 100; ++i) many.push_back("line " + std::to_string(i));
    LoadInto(other, many);
    other.ScrollLines(10);
    pw::DataObject data;
    data.formats[pw::CF_TEXT] = "x";
    const int h = other.GetLineHeight();
    EXPECT_EQ(other.OnDragEnter(data, 0, pw::Point(50, 100)), pw::DROPEFFECT_MOVE);
    // The effect is worked out again on each move from the keys held at that moment, so pressing
    // Ctrl midway turns the move into a copy.
    EXPECT_EQ(other.OnDragOver(pw::MK_CONTROL, pw::Point(50, 100)), pw::DROPEFFECT_COPY);
    other.OnDragOver(0, pw::Point(50, 0));
    EXPECT_EQ(other.GetFirstVisibleLine(), 9) << "near the top: one line up";
    other.OnDragOver(0, pw::Point(50, 300 - h / 2));
    EXPECT_EQ(other.GetFirstVisibleLine(), 10) << "near the bottom: one line down";
    pw::DataObject foreign;
    // The object carries data, but not in the text format, so the editor has nothing it can
    // insert.
    foreign.formats[7] = "x";
    other.OnDragLeave();
    EXPECT_EQ(other.OnDragEnter(foreign, 0, pw::Point(50, 100)), pw::DROPEFFECT_NONE) << "no text, no drop";
    other.OnDragLeave();
}

// ---- The find and replace dialog ----

// Clicks a control of the open dialog, as the user does.
void ClickItem(KFindReplaceDialog* dialog, uint32_t id) {
    auto& d = pw::Desktop::Default();
    const pw::HWND item = d.GetDlgItem(dialog->GetSafeHwnd(), id);
    ASSERT_NE(item, pw::HWND(0)) << "no control " << id;
    const pw::Rect r = d.GetWindowRect(item);
    d.Click(pw::Point((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    // Lets the double click time pass, so two clicks on the same check box count as two clicks.
    d.AdvanceTime(1000);
}

void TypeInto(KFindReplaceDialog* dialog, uint32_t id, const std::string& text) {
    auto& d = pw::Desktop::Default();
    // Clearing the field first makes the typed text replace the old one. The text itself goes
    // through the focus and the keyboard, as with a user.
    dialog->SetDlgItemText(id, "");
    d.SetFocus(d.GetDlgItem(dialog->GetSafeHwnd(), id));
    d.TypeText(text);
}

TEST_F(EditTest, FindDialogSearchesFromTheView) {
    Load({"ab, AB", "x ab"});
    view.SetSel(0, 0, 1, 1);  // over two lines: the first becomes the text
    view.Find();
    KFindReplaceDialog* dialog = view.FindDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->FindOnly());
    EXPECT_EQ(dialog->GetWindowText(), "Find");
    EXPECT_EQ(dialog->GetDlgItemText(KFindReplaceDialog::kFindWhat), "ab, AB");
    EXPECT_EQ(D().GetDlgItem(dialog->GetSafeHwnd(), KFindReplaceDialog::kReplaceWith), pw::HWND(0));
    // The view keeps the dialog while it is open: a second Find raises it.
    view.Find();
    EXPECT_EQ(view.FindDialog(), dialog);
    struct Step {
        const char* what;
        std::vector<uint32_t> clicks;  // before Find Next
        int line, col;                 // the selection's start after it
    } steps[] = {
        {"ab", {}, 0, 0},
        {"ab", {KFindReplaceDialog::kMatchCase}, 1, 2},  // AB no longer matches
        {"ab", {KFindReplaceDialog::kMatchCase, KFindReplaceDialog::kUp}, 0, 4},  // case off again, upwards
        {"x", {KFindReplaceDialog::kDown}, 1, 0},
    };
    view.GotoLine(0, 0);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        TypeInto(dialog, KFindReplaceDialog::kFindWhat, s.what);
        for (uint32_t id : s.clicks) ClickItem(dialog, id);
        ClickItem(dialog, pw::IDOK);
        EXPECT_EQ(view.GetSelStartLine(), s.line);
        EXPECT_EQ(view.GetSelStartCol(), s.col);
    }
    EXPECT_EQ(view.FindState().find, "x");
    EXPECT_TRUE(view.FindState().down);
    // Nothing found: the message box belongs to the dialog.
    TypeInto(dialog, KFindReplaceDialog::kFindWhat, "zz");
    ClickItem(dialog, pw::IDOK);
    ASSERT_EQ(pw::UiScript::Instance().messageBoxes.size(), 1u);
    EXPECT_EQ(pw::UiScript::Instance().messageBoxes[0].text, "The string 'zz' was not found.");
    EXPECT_EQ(pw::UiScript::Instance().messageBoxes[0].owner, dialog->GetSafeHwnd());
    // An empty text cannot be searched for.
    TypeInto(dialog, KFindReplaceDialog::kFindWhat, "");
    EXPECT_FALSE(D().IsWindowEnabled(D().GetDlgItem(dialog->GetSafeHwnd(), pw::IDOK)));
    // The handle is kept because the dialog object must not be used after Cancel.
    const pw::HWND hwnd = dialog->GetSafeHwnd();
    ClickItem(dialog, pw::IDCANCEL);
    EXPECT_FALSE(D().IsWindow(hwnd));
    EXPECT_EQ(view.FindDialog(), nullptr);
}

TEST_F(EditTest, ReplaceDialogReplacesOneOrAll) {
    Load({"a b a", "a"});
    view.Find();
    // Saved before the switch, since Replace closes this dialog and opens another in its place.
    const pw::HWND findHwnd = view.FindDialog()->GetSafeHwnd();
    view.Replace();  // the other form replaces the open one
    EXPECT_FALSE(D().IsWindow(findHwnd));
    KFindReplaceDialog* dialog = view.FindDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->FindOnly());
    EXPECT_EQ(dialog->GetWindowText(), "Replace");
    TypeInto(dialog, KFindReplaceDialog::kFindWhat, "a");
    TypeInto(dialog, KFindReplaceDialog::kReplaceWith, "cc");
    view.GotoLine(0, 0);
    ClickItem(dialog, KFindReplaceDialog::kReplace);  // nothing selected yet: finds the first
    EXPECT_EQ(view.GetLine(0), "a b a");
    EXPECT_EQ(view.SelectedText(), "a");
    ClickItem(dialog, KFindReplaceDialog::kReplace);  // replaces it and finds the next
    EXPECT_EQ(view.GetLine(0), "cc b a");
    // In "cc b a" the remaining "a" has moved from column 4 to 5, because the replacement is one
    // character longer.
    EXPECT_EQ(view.GetSelStartCol(), 5);
    // Two occurrences are left, one in each line. The dialog closes during this click, so its
    // pointer is not used again.
    ClickItem(dialog, KFindReplaceDialog::kReplaceAll);
    EXPECT_EQ(Text(), (Lines{"cc b cc", "cc"}));
    EXPECT_EQ(view.FindDialog(), nullptr) << "the dialog goes with the first replacement of Replace All";
    ASSERT_FALSE(pw::UiScript::Instance().messageBoxes.empty());
    EXPECT_EQ(pw::UiScript::Instance().messageBoxes.back().text, "2 occurences replaced.");
    // The single replacement made before is a step of its own and stays in the text.
    view.Undo();
    EXPECT_EQ(Text(), (Lines{"cc b a", "a"})) << "Replace All is one step";
}

TEST_F(EditTest, DestroyingTheViewClosesItsDialog) {
    view.Find();
    // The handle is taken first, because the view can no longer be asked for its dialog once it is
    // destroyed.
    const pw::HWND hwnd = view.FindDialog()->GetSafeHwnd();
    view.DestroyWindow();
    EXPECT_FALSE(D().IsWindow(hwnd));
}

// The console uses the same dialog class as the editor. "DONE" finds "done" at column 8, right
// after "# note: ", as case is ignored by default. The searched text belongs to the console and
// not to the dialog, so it is still there after Cancel.
TEST(ConsoleFindDialog, FindNextAndCancel) {
    pw::Desktop::Reset({640, 480});
    pw::UiScript::Instance().Clear();
    pw::Wnd parent;
    parent.Create("Window", "", pw::WS_POPUP | pw::WS_VISIBLE, pw::Rect(0, 0, 640, 480), 0, 0);
    KVwView console;
    ASSERT_TRUE(console.CreateView(parent.GetSafeHwnd(), pw::Rect(0, 0, 400, 300)));
    console.AddLine("# run 100 ns");
    console.AddLine("# note: done");
    console.Find();
    KFindReplaceDialog* dialog = console.FindDialog();
    ASSERT_NE(dialog, nullptr);
    TypeInto(dialog, KFindReplaceDialog::kFindWhat, "DONE");
    ClickItem(dialog, pw::IDOK);
    EXPECT_EQ(console.SelectedText(), "done");
    EXPECT_EQ(console.GetSelStartCol(), 8);
    ClickItem(dialog, pw::IDCANCEL);
    EXPECT_EQ(console.FindDialog(), nullptr);
    EXPECT_EQ(console.FindState().find, "DONE");
}

}  // namespace
}  // namespace ukit
