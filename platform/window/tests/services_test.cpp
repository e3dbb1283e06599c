// Clipboard, drag and drop, menus, resources and scripted answers.
#include "platform_window/clipboard.h"
#include "platform_window/dragdrop.h"
#include "platform_window/menu.h"
#include "platform_window/resources.h"
#include "platform_window/uiscript.h"
#include "platform_window/window.h"

#include <gtest/gtest.h>

namespace plat::win {
namespace {

// Each step builds on the one before: the same clipboard is filled, offered a format, listed and
// cleared, so the list of formats near the end depends on both earlier writes.
TEST(Clipboard, NamedFormatsAndBytes) {
    Clipboard c;
    const uint32_t wave = c.RegisterFormat("WAVEFORM");
    // Registered formats get identifiers from 0xC000 up, the Win32 range for them, which keeps
    // them clear of predefined ones such as CF_TEXT.
    EXPECT_GE(wave, 0xC000u);
    EXPECT_EQ(c.RegisterFormat("waveform"), wave) << "names compare without letter case";
    EXPECT_NE(c.RegisterFormat("WAVEFORMSIGNAL"), wave);
    EXPECT_EQ(c.FormatName(wave), "WAVEFORM");
    // 0 is the answer for a name that cannot be registered, so it never stands for a format.
    EXPECT_EQ(c.RegisterFormat(""), 0u);
    const uint32_t seq = c.SequenceNumber();
    // The explicit length 3 matters: built from the bare literal, the string would end at the zero
    // byte and the check would only see "a".
    c.SetData(wave, std::string("a\0b", 3));
    EXPECT_EQ(*c.GetData(wave), std::string("a\0b", 3));
    EXPECT_GT(c.SequenceNumber(), seq);
    // Counts calls of the callback. Two reads leave it at 1, so the first result has to be kept
    // for the second read.
    int renders = 0;
    c.Offer(CF_ENHMETAFILE, [&] {
        ++renders;
        return std::string("picture");
    });
    EXPECT_TRUE(c.IsFormatAvailable(CF_ENHMETAFILE));
    EXPECT_EQ(renders, 0) << "offered formats are made when asked for";
    EXPECT_EQ(*c.GetData(CF_ENHMETAFILE), "picture");
    EXPECT_EQ(*c.GetData(CF_ENHMETAFILE), "picture");
    EXPECT_EQ(renders, 1);
    // Formats come back in the order they were put there, and an offered format that has since
    // been rendered is still a single entry.
    EXPECT_EQ(c.Formats(), (std::vector<uint32_t>{wave, CF_ENHMETAFILE}));
    c.Clear();
    EXPECT_FALSE(c.GetData(wave));
}

// Writes each callback down as text with its x position, so a test can compare the whole sequence
// at once. DragEnter lets the offered formats decide the effect, while DragOver accepts without
// looking at them.
class Target : public DropTarget {
public:
    std::vector<std::string> log;
    uint32_t DragEnter(const DataObject& d, uint32_t, Point p, uint32_t) override {
        log.push_back("enter " + std::to_string(p.x));
        return d.Has(CF_TEXT) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    }
    uint32_t DragOver(uint32_t, Point p, uint32_t) override {
        log.push_back("over " + std::to_string(p.x));
        return DROPEFFECT_COPY;
    }
    void DragLeave() override { log.push_back("leave"); }
    uint32_t Drop(const DataObject& d, uint32_t, Point p, uint32_t) override {
        // The text is dereferenced unchecked, so data dropped here has to carry CF_TEXT; both
        // tests set it first.
        log.push_back("drop " + *d.Get(CF_TEXT) + " at " + std::to_string(p.x));
        return DROPEFFECT_COPY;
    }
};

TEST(DragAndDrop, ScriptedPathEndsInADropOnTheTargetWindow) {
    // Two windows side by side split the desktop at x = 100, and only the right one gets a target.
    // Crossing that edge is what produces the enter entry.
    Desktop::Reset({200, 100});
    Wnd a, b;
    a.Create("Window", "", WS_POPUP | WS_VISIBLE, Rect(0, 0, 100, 100), 0, 0);
    b.Create("Window", "", WS_POPUP | WS_VISIBLE, Rect(100, 0, 200, 100), 0, 0);
    Target t;
    DragDrop dd;
    EXPECT_TRUE(dd.Register(b.GetSafeHwnd(), &t));
    // A window takes one registration; the second is refused, and the first goes on working below.
    EXPECT_FALSE(dd.Register(b.GetSafeHwnd(), &t));
    DataObject data;
    data.formats[CF_TEXT] = "hello";
    // The point at x = 50 lies over the window without a target and logs nothing. 150 enters, 160
    // moves, and the release happens at the last point. The target sees 150 rather than 50, so
    // positions are in screen coordinates.
    dd.ScriptDrag({{Point(50, 50)}, {Point(150, 50)}, {Point(160, 50)}});
    EXPECT_EQ(dd.DoDragDrop(data, DROPEFFECT_COPY | DROPEFFECT_MOVE), DROPEFFECT_COPY);
    EXPECT_EQ(t.log, (std::vector<std::string>{"enter 150", "over 160", "drop hello at 160"}));
    t.log.clear();
    // With false the path ends without letting go, so the target gets a leave in place of a drop
    // and no effect is returned.
    dd.ScriptDrag({{Point(150, 50)}}, false);
    EXPECT_EQ(dd.DoDragDrop(data, DROPEFFECT_COPY), DROPEFFECT_NONE);
    EXPECT_EQ(t.log, (std::vector<std::string>{"enter 150", "leave"}));
    EXPECT_EQ(dd.DoDragDrop(data, DROPEFFECT_COPY), DROPEFFECT_NONE) << "no hand, no drop";
}

TEST(DragAndDrop, LiveLoopOfADisplay) {
    Desktop::Reset({200, 100});
    Wnd a, b;
    a.Create("Window", "", WS_POPUP | WS_VISIBLE, Rect(0, 0, 100, 100), 0, 0);
    b.Create("Window", "", WS_POPUP | WS_VISIBLE, Rect(100, 0, 200, 100), 0, 0);
    Target t;
    DragDrop dd;
    dd.Register(b.GetSafeHwnd(), &t);
    DataObject data;
    data.formats[CF_TEXT] = "hi";
    // Set before any drag, because this is the position the hand starts from.
    Desktop::Default().MouseMove(Point(50, 50));  // where the press was
    // The hand's path, whether the button is released at its end, and the effect and log expected
    // from that.
    struct Case {
        std::vector<Point> hand;
        bool letGo;
        uint32_t effect;
        std::vector<std::string> log;
    } cases[] = {
        {{Point(52, 51), Point(150, 50), Point(170, 50)}, true, DROPEFFECT_COPY,
         {"enter 150", "over 170", "drop hi at 170"}},
        {{Point(150, 50)}, false, DROPEFFECT_NONE, {"enter 150", "leave"}},  // Escape
        {{Point(52, 52), Point(53, 50)}, true, DROPEFFECT_NONE, {}},        // never left the press
    };
    for (const Case& c : cases) {
        t.log.clear();
        bool inside = false;
        // Installed anew for each case, since the callback refers to that case and to its own
        // flag. It feeds points through step and returns whether the button was let go.
        dd.SetLiveDragLoop([&](const std::function<void(Point, uint32_t)>& step) {
            // Read inside the loop, because Dragging() is true only while DoDragDrop runs.
            inside = dd.Dragging();
            for (Point p : c.hand) step(p, MK_LBUTTON);
            return c.letGo;
        });
        EXPECT_EQ(dd.DoDragDrop(data, DROPEFFECT_COPY), c.effect);
        EXPECT_EQ(t.log, c.log);
        EXPECT_TRUE(inside);
        EXPECT_FALSE(dd.Dragging());
    }
}

TEST(Menus, StructureStatesAndTexts) {
    const HMENU sub = CreatePopupMenu();
    AppendMenu(sub, MF_STRING, 201, "&Inner");
    AppendMenu(sub, MF_SEPARATOR, 0, "");
    AppendMenu(sub, MF_STRING | MF_CHECKED, 202, "Two\tCtrl+2");
    const HMENU bar = CreateMenu();
    AppendMenu(bar, MF_STRING, 100, "&File");
    AppendMenu(bar, MF_POPUP, sub, "&Edit");
    EXPECT_EQ(GetMenuItemCount(bar), 2);
    // An item that opens a sub-menu has no command of its own and reports all bits set.
    EXPECT_EQ(GetMenuItemID(bar, 1), 0xFFFFFFFFu);
    EXPECT_EQ(GetMenuItemID(sub, 1), 0u) << "separators have identifier 0";
    // The sub-menu has three items, the separator included, hence 3 << 8.
    EXPECT_EQ(GetMenuState(bar, 1, MF_BYPOSITION), uint32_t(MF_POPUP | (3 << 8)))
        << "a sub-menu's state holds its item count in the high byte";
    EXPECT_EQ(GetMenuState(bar, 202, MF_BYCOMMAND), uint32_t(MF_CHECKED)) << "found in the sub-menu";
    std::string text;
    // The count covers the whole text with its tab: 3 + 1 + 6 = 10.
    EXPECT_EQ(GetMenuString(sub, 2, &text, MF_BYPOSITION), 10);
    EXPECT_EQ(text, "Two\tCtrl+2");
    // Without MF_BYPOSITION, 201 is a command, looked up through the bar but found in the
    // sub-menu.
    EnableMenuItem(bar, 201, MF_GRAYED);
    EXPECT_EQ(GetMenuState(sub, 0, MF_BYPOSITION) & MF_GRAYED, uint32_t(MF_GRAYED));
    const draw::Bitmap pic = RenderMenu(sub, 0, 0);
    EXPECT_GT(pic.Width(), 40);
    EXPECT_TRUE(DestroyMenu(bar));
    EXPECT_FALSE(IsMenu(sub)) << "sub-menus go with their menu";
    // The script is one object shared by the whole program, so answers left by another test must
    // go first.
    UiScript::Instance().Clear();
    UiScript::Instance().popupMenuAnswers.push_back(5);
    const HMENU p = CreatePopupMenu();
    AppendMenu(p, MF_STRING, 5, "five");
    EXPECT_EQ(TrackPopupMenu(p, TPM_RETURNCMD, 10, 20, 0), 5u);
    EXPECT_EQ(LastPopupPosition(), Point(10, 20));
    // The only queued answer is used up, so this menu closes without a choice.
    EXPECT_EQ(TrackPopupMenu(p, TPM_RETURNCMD, 10, 20, 0), 0u);
    DestroyMenu(p);
}

TEST(Resources, ModulesAndTheChain) {
    Module m("test");
    // The dot has no colour in the map; it is the pixel at (1, 1) that is expected to read back
    // black.
    draw::Bitmap art =
        BitmapFromArt({"rg", "b."}, {{'r', RGB(255, 0, 0)}, {'g', RGB(0, 255, 0)}, {'b', RGB(0, 0, 255)}});
    m.AddBitmap(101, art.ToDib(4));
    m.AddBitmap("NAMED", art.ToDib(24));
    m.AddString(7, "seven");
    // One pop-up holding three items; the empty text with identifier 0 makes the separator, which
    // counts as an item below.
    m.AddMenu(300, {{"&Popup", 0, 0, {{"One", 1, 0, {}}, {"", 0, 0, {}}, {"Two", 2, 0, {}}}}});
    const draw::Bitmap back = LoadBitmap(&m, 101);
    ASSERT_FALSE(back.IsNull());
    EXPECT_EQ(back.GetPixel(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(back.GetPixel(1, 1), RGB(0, 0, 0));
    EXPECT_FALSE(LoadBitmap(&m, "NAMED").IsNull());
    EXPECT_TRUE(LoadBitmap(&m, 999).IsNull());
    EXPECT_FALSE(LoadString(&m, 8));
    // The module can be asked directly but is not on the chain yet, so a search that names no
    // module finds nothing.
    EXPECT_EQ(FindResourceHandle(RT_STRING, 7), nullptr);
    AddResourceModule(&m);
    EXPECT_EQ(*LoadString(nullptr, 7), "seven");
    const HMENU menu = LoadMenu(nullptr, 300);
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(menu, 0)), 3);
    DestroyMenu(menu);
    // The chain was given the address of a local object, so the module has to leave it before the
    // test returns.
    RemoveResourceModule(&m);
    EXPECT_FALSE(LoadString(nullptr, 7));
}

TEST(UiScript, MessageBoxesTakeQueuedAnswersAndAreRecorded) {
    UiScript& s = UiScript::Instance();
    s.Clear();
    // With no answer queued, a Yes/No box answers Yes. The call is recorded all the same, which is
    // why two boxes are counted below.
    EXPECT_EQ(MessageBox(0, "Save?", "App", MB_YESNO), IDYES);
    s.messageBoxAnswers.push_back(IDNO);
    EXPECT_EQ(MessageBox(0, "Really?", "App", MB_YESNO), IDNO);
    ASSERT_EQ(s.messageBoxes.size(), 2u);
    EXPECT_EQ(s.messageBoxes[1].text, "Really?");
    // An empty queue acts like a cancelled dialog: no file comes back.
    EXPECT_FALSE(FileDialog(0, {}));
    s.fileAnswers.push_back("/tmp/x.sbw");
    FileDialogRequest req;
    req.save = true;
    req.title = "Save as";
    EXPECT_EQ(*FileDialog(0, req), "/tmp/x.sbw");
    s.colorAnswers.push_back(RGB(1, 2, 3));
    EXPECT_EQ(*ChooseColor(0, 0, 3), RGB(1, 2, 3));
    EXPECT_FALSE(BrowseForFolder(0, "Pick", "", 0));
    // Leaves nothing behind for later tests that use the shared script.
    s.Clear();
}

}  // namespace
}  // namespace plat::win
