// uidemo: draws every control of the window helper libraries, the run and
// clock controls, the toolbox bitmaps and the foundation library's controls
// on the headless desktop, drives a few of them with synthetic input, and
// writes each picture as PNG.

#include "clocks/clocks.h"
#include "iconpack/iconpack.h"
#include "osext/browser.h"
#include "osext/module.h"
#include "osext/newstylelist.h"
#include "panelkit/tabcontrol.h"
#include "platform_draw/raster.h"
#include "platform_window/controls.h"
#include "platform_window/menu.h"
#include "platform_window/syscolors.h"
#include "runpanel/runpanel.h"
#include "ukit40_ui/buttons.h"
#include "ukit40_ui/multiseltree.h"
#include "ukit40_ui/sprite.h"
#include "winaids/enhancedmenu.h"

#include <fmt/format.h>
#include <platform/cli.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

namespace {

namespace pd = plat::draw;
namespace pw = plat::win;
using pd::Rect;
using pd::RGB;

// Shared by the demo functions, which hand each finished picture to Write. A failed picture clears
// ok for good but does not stop the run, so later pictures are still attempted and main turns ok
// into the exit code at the end.
struct Output {
    std::filesystem::path dir;
    int written = 0;
    bool ok = true;
    void Write(const std::string& name, const pd::Bitmap& picture) {
        std::string err;
        const auto file = dir / (name + ".png");
        // IsNull is tested first, so WritePng is not called on an empty picture. In that case err
        // stays empty and the message falls back to "nothing drawn".
        if (picture.IsNull() || !picture.WritePng(file, &err)) {
            std::fprintf(stderr, "uidemo: %s: %s\n", file.string().c_str(),
                         err.empty() ? "nothing drawn" : err.c_str());
            ok = false;
            return;
        }
        // File paths go to stdout and messages to stderr, so the output can be piped as a plain
        // list of the pictures made.
        std::printf("%s\n", file.string().c_str());
        ++written;
    }
};

// A fresh desktop with a grey frame window to hold the controls.
pw::Wnd& Frame(int w, int h) {
    // The desktop is replaced before the new frame is made, and assigning the static pointer then
    // deletes the previous frame. A reference returned by an earlier call is therefore dead after
    // the next call to Frame.
    pw::Desktop::Reset({w + 40, h + 40});
    static std::unique_ptr<pw::Wnd> frame;
    frame = std::make_unique<pw::Wnd>();
    pw::WndClass c;
    c.name = "DemoFrame";
    c.background = pd::Brush::Solid(pw::GetSysColor(pw::COLOR_BTNFACE));
    // Registration has to precede Create, which finds the class by its name.
    pw::Desktop::Default().RegisterClass(c);
    // The frame is a borderless pop-up at the screen origin, so its client coordinates equal
    // screen coordinates. Browser and FoundationControls rely on this when they copy from the
    // screen starting at 0,0. WS_CLIPCHILDREN keeps the grey background from being painted over
    // the controls.
    frame->Create("DemoFrame", "", pw::WS_POPUP | pw::WS_VISIBLE | pw::WS_CLIPCHILDREN, Rect(0, 0, w, h), 0, 0);
    pd::Font f;
    f.faceName = "MS Sans Serif";
    f.height = -11;
    frame->SetFont(f, false);
    return *frame;
}

// Pumps the queue before the snapshot, so that paint messages still waiting after the synthetic
// input reach the picture.
pd::Bitmap Shot(pw::Wnd& w) {
    pw::Desktop::Default().PumpMessages();
    return pw::Desktop::Default().Snapshot(w.GetSafeHwnd());
}

// Stretches by a whole factor, so each source pixel becomes a square block: a 16 by 16 image at
// factor 3 comes out as 48 by 48.
pd::Bitmap Enlarged(const pd::Bitmap& b, int factor) {
    pd::Bitmap out = pd::Bitmap::Create(b.Width() * factor, b.Height() * factor);
    pd::RasterDC dc(out);
    dc.DrawBitmap(0, 0, out.Width(), out.Height(), b, 0, 0, b.Width(), b.Height(), pd::SRCCOPY);
    return out;
}

// Draws two lists that differ in the hover style. The first (m = 0) is clicked, the second (m = 1)
// gets NSLS_HOVER and just has the pointer moved onto it.
void NewStyleLists(Output& out) {
    pw::Wnd& f = Frame(260, 230);
    pw::ImageList images(pd::Size(32, 32));
    pd::Bitmap strip = iconpack::GetVhdlItemsBitmap();
    // The image list has 32-pixel cells but the strip is cut into 16-pixel ones, so its first 64
    // by 16 pixels are doubled to 128 by 32, giving four cells. The inner block ends the drawing
    // context before the bitmap is handed on.
    pd::Bitmap big = pd::Bitmap::Create(4 * 32, 32);
    {
        pd::RasterDC dc(big);
        dc.DrawBitmap(0, 0, 128, 32, strip, 0, 0, 64, 16, pd::SRCCOPY);
    }
    images.Add(big, pw::GetSysColor(pw::COLOR_BTNFACE));
    const char* names[] = {"Entity", "Architecture", "Package", "Body", "Config", "Process"};
    for (int m = 0; m < 2; ++m) {
        // The left edge is 10 for the first list and 135 for the second. At 115 wide they end at
        // 125 and 250, which leaves a 10-pixel gap between them and at the right of the 260-pixel
        // frame.
        osext::INewStyleList* l = osext::CreateNewStyleList(
            f.GetSafeHwnd(), nullptr, 10 + m * 125, 10, 115, 210,
            pw::WS_VISIBLE | pw::WS_BORDER | osext::NSLS_FIXEDHEIGHT | (m ? osext::NSLS_HOVER : 0), 0);
        l->SetImageList(&images);
        // There are six names but four images, so i % 4 gives items 4 and 5 images 0 and 1 again.
        for (int i = 0; i < 6; ++i) l->AddItem(names[i], uint32_t(i), i % 4);
        // The interface pointer is cast across to the window class because the input calls need a
        // window handle. This relies on the list object also being a pw::Wnd.
        auto* w = dynamic_cast<pw::Wnd*>(l);
        auto& d = pw::Desktop::Default();
        if (m == 0)
            d.Click(d.ToScreen(w->GetSafeHwnd(), pd::Point(30, l->RowHeight() + 10)));
        else
            d.MouseMove(d.ToScreen(w->GetSafeHwnd(), pd::Point(30, 10)));
    }
    out.Write("newstylelist", Shot(f));
}

void Browser(Output& out) {
    pw::Wnd& f = Frame(260, 160);
    // The control is created by class name below, so its class must be registered first.
    osext::RegisterClasses();
    auto& d = pw::Desktop::Default();
    const pw::HWND h =
        d.CreateWindowEx(0, "Veltrix_BrowserControl", "", pw::WS_CHILD | pw::WS_VISIBLE | osext::BCS_HORIZONTAL,
                         Rect(10, 10, 70, 30), f.GetSafeHwnd(), 1);
    osext::IBrowserControl* b = osext::BrowserControlOf(h);
    // Static, so the list outlives this function along with the pointer given to the control.
    // Clear empties it first, so image numbering starts at 0 again on a repeated call.
    static pw::ImageList images(pd::Size(16, 16));
    images.Clear();
    images.Add(iconpack::GetVhdlItemsBitmap(), pw::GetSysColor(pw::COLOR_BTNFACE));
    b->SetImageList(&images);
    const char* names[] = {"counter", "adder", "alu", "testbench", "top", "clock gen", "memory", "uart"};
    for (int i = 0; i < 8; ++i) b->AddEntry(i, i, names[i]);
    b->SetCurrent(2);
    // The click comes before the arrow keys so that they go to the control. The queue is pumped by
    // hand afterwards because this function does not use Shot, which would otherwise do it.
    d.Click(d.ToScreen(h, pd::Point(30, 5)));
    d.PressKey(pw::VK_RIGHT);
    d.PressKey(pw::VK_RIGHT);
    d.PumpMessages();
    pd::Bitmap part = pd::Bitmap::Create(260, 160);
    pd::RasterDC dc(part);
    // Copies from the screen instead of taking a window snapshot, so anything opened on top of the
    // frame is in the picture too. The 260 by 160 area matches the frame size passed above; change
    // them together.
    dc.DrawBitmap(0, 0, 260, 160, d.Screen(), 0, 0, 260, 160, pd::SRCCOPY);
    out.Write("browser", part);
    // Sent after the copy, so whatever Escape closes is still in the picture.
    d.PressKey(pw::VK_ESCAPE);
}

void Tabs(Output& out) {
    pw::Wnd& f = Frame(420, 200);
    // Static objects outlive both this function and the desktop, so their windows are destroyed
    // explicitly at the end, before the next demo resets the desktop.
    static CTabControl top, bottom, left;
    top.Create(pw::WS_CHILD | pw::WS_VISIBLE, TCS_ALIGN_TOP, Rect(10, 10, 410, 40), f.GetSafeHwnd());
    bottom.Create(pw::WS_CHILD | pw::WS_VISIBLE, TCS_ALIGN_BOTTOM, Rect(10, 60, 410, 90), f.GetSafeHwnd());
    left.Create(pw::WS_CHILD | pw::WS_VISIBLE, TCS_ALIGN_LEFT, Rect(10, 100, 40, 190), f.GetSafeHwnd());
    const char* labels[] = {"Signals", "Waveforms", "A very long label", "List"};
    // Top and bottom strips get the same labels and the same active tab. The click further down
    // goes to the top strip alone, so the bottom one keeps the tab set by ActivateTab.
    for (CTabControl* t : {&top, &bottom}) {
        for (const char* l : labels) {
            CTabInfo info;
            info.label = l;
            t->AddTab(&info);
        }
        t->ActivateTab(1);
    }
    for (const char* l : {"One", "Two"}) {
        CTabInfo info;
        info.label = l;
        left.AddTab(&info);
    }
    auto& d = pw::Desktop::Default();
    d.Click(d.ToScreen(top.GetSafeHwnd(), pd::Point(120, 8)));
    out.Write("tabcontrol", Shot(f));
    top.DestroyWindow();
    bottom.DestroyWindow();
    left.DestroyWindow();
}

// Needs no frame window: the File pop-up is rendered straight to a bitmap, and the menu bar itself
// is not in the picture.
void Menus(Output& out) {
    pw::Desktop::Reset({400, 300});
    pw::Module res("demo-menus");
    pd::Bitmap strip = pd::Bitmap::Create(64, 16);
    {
        pd::RasterDC dc(strip);
        dc.FillRect(Rect(0, 0, 64, 16), pd::Brush::Solid(RGB(192, 192, 192)));
        dc.DrawBitmap(0, 0, 64, 16, iconpack::GetFileItemsBitmap(), 0, 0, 64, 16, pd::SRCCOPY);
    }
    res.AddBitmap(300, strip.ToDib(4));
    // The numbers are version, button width, button height, button count and then the command ids.
    // Four 16-pixel buttons match the 64-pixel strip, and the toolbar shares id 300 with its
    // bitmap so that one number finds both.
    res.AddToolbar(300, {1, 16, 16, 4, 101, 102, 103, 104});
    const pw::HMENU file = pw::CreatePopupMenu();
    // Ids 101 to 104 match the toolbar's commands and so can take its images, while 105 has none.
    // Together the items cover checked with and without an image, greyed, plain and separator. The
    // tab character splits the label from the shortcut text.
    pw::AppendMenu(file, pw::MF_STRING, 101, "&New\tCtrl+N");
    pw::AppendMenu(file, pw::MF_STRING | pw::MF_CHECKED, 102, "&Open...\tCtrl+O");
    pw::AppendMenu(file, pw::MF_STRING | pw::MF_GRAYED, 103, "&Save");
    pw::AppendMenu(file, pw::MF_SEPARATOR, 0, "");
    pw::AppendMenu(file, pw::MF_STRING | pw::MF_CHECKED, 105, "Show &grid");
    pw::AppendMenu(file, pw::MF_STRING, 104, "E&xit");
    const pw::HMENU bar = pw::CreateMenu();
    // With MF_POPUP the id argument carries the submenu's handle instead of a command number.
    pw::AppendMenu(bar, pw::MF_POPUP, file, "&File");
    pw::AppendMenu(bar, pw::MF_STRING, 200, "&Help");
    winaids::CEnhancedMenu menu(pd::Size(16, 16));
    menu.Attach(bar);
    menu.AddToolbarImage(300, &res);
    menu.TransformMenuBar();
    // A hidden 10 by 10 window that serves as the menu's owner: RenderMenu is given its handle,
    // and SetMenu ties it to the enhanced menu. It is destroyed before the menu and the resource
    // module go out of scope.
    winaids::CMenuOwnerWnd owner;
    owner.SetMenu(&menu);
    owner.Create("Window", "", pw::WS_POPUP, Rect(0, 0, 10, 10), 0, 0);
    out.Write("menu", pw::RenderMenu(file, owner.GetSafeHwnd(), 0));
    owner.DestroyWindow();
}

void RunControls(Output& out) {
    pw::Wnd& f = Frame(260, 120);
    // Clears the shared state before the controls exist, so the picture does not depend on what
    // ran earlier.
    runpanel::ResetSharedState();
    auto* a = new runpanel::CRunForCtrl;
    auto* b = new runpanel::CRunForCtrl;
    auto* t = new runpanel::CRunToCtrl;
    auto* s = new runpanel::CStatusCtrl;
    // The element type is spelled out because the pointers have different classes and a plain
    // braced list could not deduce a common one. The status control is not part of this reset.
    for (plat::win::OleControl* c : std::initializer_list<plat::win::OleControl*>{a, b, t}) c->ResetState();
    a->CreateControlWindow(f.GetSafeHwnd(), Rect(10, 10, 100, 34));
    b->CreateControlWindow(f.GetSafeHwnd(), Rect(120, 10, 210, 34));
    t->CreateControlWindow(f.GetSafeHwnd(), Rect(10, 44, 100, 68));
    s->CreateControlWindow(f.GetSafeHwnd(), Rect(10, 80, 250, 102));
    auto& d = pw::Desktop::Default();
    // Typed text goes to the window with the focus, so the field must get it first. The other
    // field below is filled with SetWindowText and needs no focus.
    a->Dialog().EditField()->SetFocus();
    d.TypeText("250 ns");
    d.Click(d.ToScreen(d.GetDlgItem(a->Dialog().GetSafeHwnd(), 203), pd::Point(3, 2)));  // up to 260 ns
    t->Dialog().EditField()->SetWindowText("1 ms");
    // A fixed text, not read from the control. It repeats the 260 ns reached by typing 250 and
    // clicking once, so change it along with that input.
    s->SetDisplay("Running: 260 ns");
    out.Write("runpanel", Shot(f));
    // The controls were made with new and are given up through Release, not delete.
    for (plat::win::OleControl* c : std::initializer_list<plat::win::OleControl*>{a, b, t, s}) c->Release();
}

void Clocks(Output& out) {
    pw::Wnd& f = Frame(440, 400);
    // The first control gets no input and shows the initial state, for comparison with the second.
    auto* c1 = new clocks::CClocksCtrl;
    auto* c2 = new clocks::CClocksCtrl;
    c1->CreateControlWindow(f.GetSafeHwnd(), Rect(10, 10, 430, 190));
    c2->CreateControlWindow(f.GetSafeHwnd(), Rect(10, 210, 430, 390));
    auto& d = pw::Desktop::Default();
    // The second: high start, 25 MHz, an offset, and the handle dragged.
    d.Click(d.ToScreen(c2->Panel().one_.GetSafeHwnd(), pd::Point(3, 3)));
    c2->Panel().frequency_.SetFocus();
    // Selects the whole text, so that typing replaces the old frequency instead of adding to it.
    c2->Panel().frequency_.SetSel(0, -1);
    d.TypeText("25 MHz");
    c2->SetOffset(12000);
    // Read after the frequency and offset are set, so the drag starts from the handle's current
    // place. The button goes down at its centre, moves 60 pixels right at the same height and is
    // released there.
    const Rect h = c2->HandleRect();
    const pd::Point at((h.left + h.right) / 2, (h.top + h.bottom) / 2);
    d.MouseDown(d.ToScreen(c2->GetSafeHwnd(), at));
    d.MouseMove(d.ToScreen(c2->GetSafeHwnd(), pd::Point(at.x + 60, at.y)));
    d.MouseUp(d.ToScreen(c2->GetSafeHwnd(), pd::Point(at.x + 60, at.y)));
    out.Write("clocks", Shot(f));
    c1->Release();
    c2->Release();
}

void Icons(Output& out) {
    out.Write("vhdlitems", Enlarged(iconpack::GetVhdlItemsBitmap(), 3));
    out.Write("fileitems", Enlarged(iconpack::GetFileItemsBitmap(), 3));
    // A missing icon is skipped without clearing ok, unlike a bitmap that comes back null, which
    // Write reports.
    const auto* icon = iconpack::ModuleHandle()->FindIcon(iconpack::kIconId);
    if (icon) out.Write("icon", Enlarged((*icon)[0], 4));
}

void FoundationControls(Output& out) {
    pw::Wnd& f = Frame(460, 300);
    pw::Module res("demo-bitmaps");
    pd::Bitmap arrow = pd::Bitmap::Create(16, 16);
    {
        pd::RasterDC dc(arrow);
        dc.FillRect(Rect(0, 0, 16, 16), pd::Brush::Solid(RGB(192, 192, 192)));
        // The three corners form a triangle pointing right, with its tip at 13,8.
        const pd::Point tri[] = {{3, 2}, {13, 8}, {3, 14}};
        dc.SelectPen(pd::Pen{pd::PS_SOLID, 0, RGB(0, 0, 0)});
        dc.SelectBrush(pd::Brush::Solid(RGB(0, 128, 0)));
        dc.Polygon(tri, 3);
    }
    res.AddBitmap("RUN", arrow.ToDib(4));
    res.AddBitmap(1, arrow.ToDib(4));
    // Makes the "RUN" bitmap findable by name, so it must come before the buttons that use it. The
    // module is a local variable, so it is removed again at the end, before the list would hold a
    // dead pointer.
    pw::AddResourceModule(&res);
    static ukit::KMultiSelTree tree;
    tree.Create(pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_BORDER | pw::TVS_HASBUTTONS | pw::TVS_LINESATROOT,
                Rect(10, 10, 170, 150), f.GetSafeHwnd(), 1);
    const auto lib = tree.InsertItem("work");
    const auto e1 = tree.InsertItem("counter", lib);
    tree.InsertItem("rtl", e1);
    const auto e2 = tree.InsertItem("adder", lib);
    const auto e3 = tree.InsertItem("testbench", lib);
    tree.InsertItem("ieee");
    // The children must be showing before the clicks below, since an item inside a collapsed
    // branch has no rectangle to aim at.
    tree.Expand(lib, pw::TVE_EXPAND);
    auto& d = pw::Desktop::Default();
    // Clicks an item's label, optionally with a key held down; 0 means no key. Passing true asks
    // for the text rectangle alone, so 2 pixels in from its corner hits the label and not the
    // expand button.
    auto click = [&](pw::HTREEITEM item, uint32_t key) {
        Rect r;
        tree.GetItemRect(item, &r, true);
        if (key) d.KeyDown(key);
        d.Click(d.ToScreen(tree.GetSafeHwnd(), pd::Point(r.left + 2, r.top + 2)));
        if (key) d.KeyUp(key);
    };
    click(e1, 0);
    // Ctrl adds "testbench" to the selection begun with "counter", while "adder" between them is
    // not clicked.
    click(e3, pw::VK_CONTROL);
    (void)e2;
    static ukit::KColorWell well;
    well.Create(pw::WS_VISIBLE | ukit::CWS_SUNKEN, 185, 10, f.GetSafeHwnd(), 2, false, true, true, false);
    well.SetColor(RGB(10, 200, 120));
    static ukit::KWellButton wb;
    wb.Create("", pw::WS_CHILD | pw::WS_VISIBLE, Rect(300, 10, 370, 34), f.GetSafeHwnd(), 3);
    wb.SetColor(RGB(0, 0, 255));
    static ukit::KBitmapButton bb, bb2;
    bb.Create("Run", pw::WS_CHILD | pw::WS_VISIBLE, ukit::KBitmapButton::kLeft, "RUN", Rect(300, 44, 380, 74),
              f.GetSafeHwnd(), 4);
    bb2.Create("Run", pw::WS_CHILD | pw::WS_VISIBLE, ukit::KBitmapButton::kAbove, "RUN", Rect(390, 44, 450, 110),
               f.GetSafeHwnd(), 5);
    bb2.SetFocus();
    static ukit::CFlatButton flat;
    flat.Create("RUN", pw::WS_CHILD | pw::WS_VISIBLE | pw::BS_OWNERDRAW, Rect(300, 84, 326, 110), f.GetSafeHwnd(), 6);
    // 192,192,192 is the grey the arrow was painted on above, so the two must stay equal.
    flat.LoadBitmapA(192, 192, 192);
    static ukit::CBitmapPushButton push;
    push.Create("RUN", pw::WS_CHILD | pw::WS_VISIBLE | pw::BS_OWNERDRAW, Rect(336, 84, 362, 110), f.GetSafeHwnd(), 7);
    push.LoadBitmapA(192, 192, 192);
    d.MouseMove(d.ToScreen(flat.GetSafeHwnd(), pd::Point(5, 5)));
    out.Write("ukit40_controls", Shot(f));
    // The well button's pop-up, opened by a click.
    d.ReleaseCapture();
    // The capture is released first, because a window holding the mouse would receive this click
    // in place of the well button.
    d.Click(d.ToScreen(wb.GetSafeHwnd(), pd::Point(5, 5)));
    d.PumpMessages();
    // Without a pop-up this second picture is left out and the run does not count as failed.
    if (wb.Popup() && wb.Popup()->IsCreated()) {
        const Rect r = wb.Popup()->GetWindowRect();
        pd::Bitmap all = pw::Desktop::Default().Screen().Clone();
        // The crop starts at the screen origin, so the button stays visible beside its pop-up. It
        // ends 10 pixels past the pop-up but within the 460 by 300 frame: a right edge of 400
        // gives width 410, one of 455 gives 460.
        pd::Bitmap part = pd::Bitmap::Create(std::min(460, r.right + 10), std::min(300, r.bottom + 10));
        pd::RasterDC dc(part);
        dc.DrawBitmap(0, 0, part.Width(), part.Height(), all, 0, 0, part.Width(), part.Height(), pd::SRCCOPY);
        out.Write("colorwell_popup", part);
        d.PressKey(pw::VK_ESCAPE);
    }
    // These controls are static, so their windows are destroyed here while the frame that holds
    // them still exists.
    for (pw::Wnd* w : std::initializer_list<pw::Wnd*>{&tree, &well, &wb, &bb, &bb2, &flat, &push}) w->DestroyWindow();
    pw::RemoveResourceModule(&res);
}

void StandardDialog(Output& out) {
    pw::Desktop::Reset({320, 200});
    pw::DialogTemplate t;
    t.caption = "Fill by clock";
    // The rectangles in the template are in dialog units, which scale with the dialog font, not in
    // pixels.
    t.dlu = Rect(10, 10, 190, 90);
    t.items = {
        {"STATIC", "&Signal:", 10, Rect(7, 9, 40, 17), pw::WS_CHILD | pw::WS_VISIBLE},
        {"EDIT", "clk", 11, Rect(42, 7, 120, 19), pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_TABSTOP, pw::WS_EX_CLIENTEDGE},
        {"BUTTON", "&Repeat", 12, Rect(7, 24, 80, 34),
         pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_TABSTOP | pw::BS_AUTOCHECKBOX},
        {"BUTTON", "Edges", 13, Rect(7, 38, 120, 70), pw::WS_CHILD | pw::WS_VISIBLE | pw::BS_GROUPBOX},
        {"BUTTON", "OK", pw::IDOK, Rect(128, 7, 175, 21),
         pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_TABSTOP | pw::BS_DEFPUSHBUTTON},
        {"BUTTON", "Cancel", pw::IDCANCEL, Rect(128, 25, 175, 39), pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_TABSTOP},
        {"msctls_updown32", "", 14, Rect(120, 7, 127, 19), pw::WS_CHILD | pw::WS_VISIBLE}};
    pw::Dialog dlg;
    // The picture has to be taken inside the callback, where the modal dialog's window exists. The
    // click ticks the "Repeat" box, id 12, first.
    dlg.DoModal(t, 0, [&](pw::Dialog& dd) {
        auto& d = pw::Desktop::Default();
        d.Click(d.ToScreen(d.GetDlgItem(dd.GetSafeHwnd(), 12), pd::Point(3, 3)));
        d.PumpMessages();
        out.Write("dialog", Shot(dd));
    });
}

}  // namespace

int main(int argc, char** argv) {
    plat::CliApp app{"Draws the user-interface controls and writes each picture as PNG.", "uidemo"};
    std::string dir = "uidemo-out";
    app.add_option("-o,--output", dir, "folder for the pictures (made when missing)");
    // A status comes back when the program should end here, such as after a help request or a bad
    // option; otherwise the run goes on.
    if (auto status = plat::ParseCommandLine(app, argc, argv)) return *status;
    Output out;
    out.dir = dir;
    std::error_code ec;
    // A folder that already exists is not an error, so repeated runs can write to the same place.
    std::filesystem::create_directories(out.dir, ec);
    if (ec) {
        std::fprintf(stderr, "uidemo: %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    // The demos run one after another because they share the default desktop. Those that open
    // windows reset it first, so none depends on the windows of an earlier one.
    NewStyleLists(out);
    Browser(out);
    Tabs(out);
    Menus(out);
    RunControls(out);
    Clocks(out);
    Icons(out);
    FoundationControls(out);
    StandardDialog(out);
    std::fprintf(stderr, "uidemo: %d pictures in %s\n", out.written, dir.c_str());
    return out.ok ? 0 : 1;
}
