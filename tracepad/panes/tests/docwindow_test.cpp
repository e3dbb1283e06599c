// The document window on the window model: panes laid out beside the names
// column and under the ruler, scrolling and zooming with keys and the wheel.
#include <gtest/gtest.h>

#include <sstream>

#include "draw_testing.h"
#include "fixture.h"
#include "platform_window/clipboard.h"
#include "platform_window/uiscript.h"
#include "platform_window/window.h"
#include "tracepad/clipboard.h"
#include "tracepad/queries.h"
#include "tracepad/panes/clipformats.h"
#include "tracepad/wvscript.h"
#include "testsupport/testsupport.h"
#include "tracepad/panes/docwindow.h"

using namespace tpad;
namespace pw = plat::win;

namespace {

class DocWindow : public ::testing::Test {
protected:
    void SetUp() override {
        pw::Desktop::Reset({800, 400});
        KWaveDocWindow::RegisterClass();
        ASSERT_TRUE(window.Create(KWaveDocWindow::kClassName, "wave", pw::WS_POPUP | pw::WS_VISIBLE,
                                  Rect(30, 20, 590, 220), 0, 0));
        window.Attach(doc.get());
        pw::TheDesktop().PumpMessages();
    }
    void TearDown() override {
        window.DestroyWindow();
        pw::Desktop::Reset();
    }
    testsupport::ScratchDir dir;
    std::unique_ptr<KDoc> doc = panetest::OpenDocument(dir.path().string());
    KWaveDocWindow window;
};

// Away from the screen's corner, so that every part is drawn where the
// window is: names beside their waveforms, the ruler over them.
TEST_F(DocWindow, Picture) {
    pw::TheDesktop().UpdateWindow(window.GetSafeHwnd());
    const auto shot = pw::TheDesktop().Snapshot(window.GetSafeHwnd(), true);
    plat::draw::testing::ExpectPngGolden(testsupport::SourcePath("tracepad/panes/tests/golden/docwindow.png"), shot);
}

TEST_F(DocWindow, KeysAndWheelScrollAndZoom) {
    pw::Desktop& d = pw::TheDesktop();
    INavigatorSV& nav = window.Navigator();
    const int64_t scale = nav.GetScale();
    window.SignalsPane()->SetFocus();
    d.TypeText("+");
    EXPECT_EQ(nav.GetScale(), scale / 2);
    d.TypeText("-");
    EXPECT_EQ(nav.GetScale(), scale);
    d.TypeText("+");
    int64_t origin = nav.GetOrigin();
    d.PressKey(0x27);  // Right: 20 pixels of time
    EXPECT_EQ(nav.GetOrigin(), origin + nav.PixelsToTime(20));
    d.PressKey(0x21);  // Page Up: back to the start, not before it
    EXPECT_EQ(nav.GetOrigin(), 0);
    d.PressKey(0x22);  // Page Down
    EXPECT_GT(nav.GetOrigin(), 0);
    d.PressKey(0x24);  // Home
    EXPECT_EQ(nav.GetOrigin(), 0);
    // Shift+wheel scrolls along time, Ctrl+wheel zooms; the wheel alone
    // scrolls rows, which all fit here.
    const Point over = d.ToScreen(window.SignalsPane()->GetSafeHwnd(), Point(100, 40));
    window.SendMessage(pw::WM_MOUSEWHEEL, pw::MAKEWPARAM(pw::MK_SHIFT, -120), pw::MAKELPARAM(over.x, over.y));
    EXPECT_EQ(nav.GetOrigin(), nav.PixelsToTime(20));
    window.SendMessage(pw::WM_MOUSEWHEEL, pw::MAKEWPARAM(0, -120), pw::MAKELPARAM(over.x, over.y));
    EXPECT_EQ(window.TopOffset(), 0);
    const int64_t before = nav.GetScale();
    window.SendMessage(pw::WM_MOUSEWHEEL, pw::MAKEWPARAM(pw::MK_CONTROL, 120), pw::MAKELPARAM(over.x, over.y));
    EXPECT_EQ(nav.GetScale(), before / 2);
    // In the edit mode the arrows move its caret, not the view.
    window.SignalsPane()->SendMessage(pw::WM_COMMAND, cmd::kEditMode, 0);
    origin = nav.GetOrigin();
    d.PressKey(0x27);
    EXPECT_EQ(nav.GetOrigin(), origin);
}

// The timers pane: a double click adds a cursor there, a press beside
// every marker drags the current cursor, the menu of a marker removes its
// cursor (only while two or more exist), and between markers no menu shows.
TEST_F(DocWindow, TimersPaneMovesAddsAndRemovesCursors) {
    pw::Desktop& d = pw::TheDesktop();
    pw::UiScript::Instance() = pw::UiScript{};
    KTimersView& timers = *window.TimersPane();
    INavigatorSV& nav = window.Navigator();
    KCursorManager& cursors = window.Cursors();
    auto at = [&](int x, int y) { return d.ToScreen(timers.GetSafeHwnd(), Point(x, y)); };
    ASSERT_EQ(cursors.GetCursorIds().size(), 1u);
    const int first = cursors.GetSelectedCursor();

    d.MouseMove(at(200, 10));
    d.DoubleClick(at(200, 10));
    ASSERT_EQ(cursors.GetCursorIds().size(), 2u);
    const int second = cursors.GetSelectedCursor();
    EXPECT_NE(second, first);
    EXPECT_EQ(cursors.GetSelectedCursorTime(), nav.PixelToTime(200));
    EXPECT_EQ(timers.Timers().size(), 2u);
    EXPECT_EQ(timers.GetTimerTime(timers.GetSelectedTimer()), nav.PixelToTime(200));
    d.PumpMessages();
    EXPECT_EQ(timers.GetClientRect().Height(), 2 * KTimersView::kRowHeight);

    // A press on the first marker makes its cursor current; a drag from
    // beside every marker moves the current cursor, not the nearest one.
    const KTimer& mark = *timers.Timers().at(timers.GetSelectedTimer() == 1 ? 2 : 1);
    const Point onFirst((mark.labelRect.left + mark.labelRect.right) / 2, (mark.labelRect.top + mark.labelRect.bottom) / 2);
    d.MouseMove(at(onFirst.x, onFirst.y));
    d.Click(at(onFirst.x, onFirst.y));
    EXPECT_EQ(cursors.GetSelectedCursor(), first);
    d.MouseMove(at(300, 30));
    d.MouseDown(at(300, 30));
    d.MouseMove(at(310, 30));
    d.MouseMove(at(320, 30));
    d.MouseUp(at(320, 30));
    EXPECT_EQ(cursors.GetCursorTime(first), nav.PixelToTime(320));
    EXPECT_EQ(cursors.GetCursorTime(second), nav.PixelToTime(200));
    d.PumpMessages();

    // Between markers: no menu.
    const size_t shown = pw::UiScript::Instance().log.size();
    d.MouseMove(at(100, 5));
    d.Click(at(100, 5), pw::VK_RBUTTON);
    EXPECT_EQ(pw::UiScript::Instance().log.size(), shown);
    // On the marker of the second cursor: Remove takes it away, and the
    // first, the only one left, becomes current and cannot be removed.
    const KTimer* other = nullptr;
    for (const auto& [key, t] : timers.Timers())
        if (window.CursorFromTimer(key) == second) other = t.get();
    ASSERT_NE(other, nullptr);
    const Point onSecond((other->labelRect.left + other->labelRect.right) / 2, (other->labelRect.top + other->labelRect.bottom) / 2);
    pw::UiScript::Instance().popupMenuAnswers.push_back(cmd::kRemoveCursor);
    d.MouseMove(at(onSecond.x, onSecond.y));
    d.Click(at(onSecond.x, onSecond.y), pw::VK_RBUTTON);
    EXPECT_EQ(cursors.GetCursorIds(), std::vector<int>{first});
    EXPECT_EQ(cursors.GetSelectedCursor(), first);
    EXPECT_EQ(timers.Timers().size(), 1u);
    EXPECT_FALSE(window.CanDeleteCursor());
    window.DeleteCursor(first);  // refused by the menu's state; the manager keeps it too
    timers.SendMessage(pw::WM_COMMAND, cmd::kRemoveCursor, 0);
    EXPECT_EQ(cursors.GetCursorIds(), std::vector<int>{first});
}

// Signals dropped on the names column (the grid) are pasted as one undo
// step from "WAVEFORMSIGNAL" when the data has both formats, and the grid's
// null mode is current again after the drop.
TEST_F(DocWindow, SignalsDroppedOnTheGridArePasted) {
    testsupport::ScratchDir otherDir;
    auto other = panetest::OpenDocument(otherDir.path().string());
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(RunWvCommand(*other, "rename top/clk top/fromelsewhere", out, error)) << error;
    KMemoryClipboard memory;
    KDocClipboard(*other, memory)
        .CopySignals({other->FindSignal("top/fromelsewhere")}, KWVFRect{}, kCopySignalsType | kCopyWaveformSignal);
    pw::Desktop& d = pw::TheDesktop();
    const Point names = d.ToScreen(window.GetSafeHwnd(), Point(40, 80));
    ASSERT_TRUE(dynamic_cast<KNullMode*>(window.GridModes().Current()));
    const size_t rows = doc->Rows().size();
    pw::DragDrop::Instance().ScriptDrag({{names}, {Point(names.x + 5, names.y)}}, true);
    EXPECT_EQ(pw::DragDrop::Instance().DoDragDrop(MakeDataObject(memory.Content()), pw::DROPEFFECT_COPY),
              pw::DROPEFFECT_COPY);
    EXPECT_EQ(doc->Rows().size(), rows + 1);
    ASSERT_NE(doc->FindSignal("top/fromelsewhere"), 0);
    // The events came too, so the binary format was used.
    EXPECT_EQ(GetSignalValueAt(doc.get(), int64_t(6000), doc->FindSignal("top/fromelsewhere")).size(), 1u);
    EXPECT_TRUE(dynamic_cast<KNullMode*>(window.GridModes().Current()));
    ASSERT_TRUE(doc->CanUndo());
    doc->Undo();
    EXPECT_EQ(doc->FindSignal("top/fromelsewhere"), 0);
    EXPECT_FALSE(doc->CanUndo());

    // Data without either format is not taken.
    pw::DataObject text;
    text.formats[pw::CF_TEXT] = "top/x";
    pw::DragDrop::Instance().ScriptDrag({{names}}, true);
    EXPECT_EQ(pw::DragDrop::Instance().DoDragDrop(text, pw::DROPEFFECT_COPY), pw::DROPEFFECT_NONE);
    EXPECT_TRUE(dynamic_cast<KNullMode*>(window.GridModes().Current()));
}

// The window's commands open their dialogs beside it: Find moves the
// current cursor to the next time a value is taken (and says when there is
// none), Go to moves it relative to where it is, Properties shows the
// signals of the command; each dialog goes when it is closed.
TEST_F(DocWindow, DialogsOpenFromTheWindow) {
    pw::Desktop& d = pw::TheDesktop();
    pw::UiScript::Instance() = pw::UiScript{};
    auto type = [&](uint32_t id, const std::string& text) {
        const pw::HWND h = d.GetDlgItem(window.OpenDialog()->GetSafeHwnd(), id);
        d.SetFocus(h);
        d.SendMessage(h, pw::EM_SETSEL, 0, -1);
        d.TypeText(text);
    };
    auto press = [&](uint32_t id) {
        const pw::Rect r = d.GetWindowRect(d.GetDlgItem(window.OpenDialog()->GetSafeHwnd(), id));
        d.Click(pw::Point((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        d.PumpMessages();
    };
    KCursorManager& cursors = window.Cursors();

    window.SendMessage(pw::WM_COMMAND, cmd::kFind, 0);
    ASSERT_NE(window.OpenDialog(), nullptr);
    type(1152, "Z");  // top/lv takes 'Z' at 40 ns
    press(pw::IDOK);
    EXPECT_EQ(cursors.GetSelectedCursorTime(), 40000);
    EXPECT_EQ(window.TimersPane()->GetTimerTime(window.TimersPane()->GetSelectedTimer()), 40000);
    press(pw::IDOK);  // no later 'Z'
    EXPECT_EQ(cursors.GetSelectedCursorTime(), 40000);
    ASSERT_FALSE(pw::UiScript::Instance().log.empty());
    EXPECT_NE(pw::UiScript::Instance().log.back().find("Value not found."), std::string::npos);
    press(pw::IDCANCEL);
    EXPECT_EQ(window.OpenDialog(), nullptr);

    window.SendMessage(pw::WM_COMMAND, cmd::kGoTo, 0);
    ASSERT_NE(window.OpenDialog(), nullptr);
    type(1038, "+10ns");
    press(pw::IDOK);
    EXPECT_EQ(window.OpenDialog(), nullptr);
    EXPECT_EQ(cursors.GetSelectedCursorTime(), 50000);

    window.SendMessage(pw::WM_COMMAND, cmd::kProperties, 0);
    ASSERT_NE(window.OpenDialog(), nullptr);
    EXPECT_EQ(window.OpenDialog()->GetDlgItemText(1013), "clk, lv, count(3 downto 0), n");
    type(1020, "30");
    press(pw::IDOK);
    EXPECT_EQ(window.OpenDialog(), nullptr);
    for (int id : doc->Rows()) EXPECT_EQ(doc->GetSignal(id)->height, 30);
}

}  // namespace
