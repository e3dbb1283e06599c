// The mouse modes of the signals pane driven by scripts of mouse and key
// events on the headless window model, each checked on the document (values,
// items, undo steps), on the navigator, the selection and the cursors, and on
// what the pane draws; every script's edits undone give the saved document
// back byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixture.h"
#include "platform_draw/recording.h"
#include "platform_window/clipboard.h"
#include "platform_window/controls.h"
#include "platform_window/dragdrop.h"
#include "platform_window/uiscript.h"
#include "platform_window/window.h"
#include "testsupport/testsupport.h"
#include "tracepad/panes/clipformats.h"
#include "tracepad/panes/svmodes.h"
#include "tracepad/wvscript.h"

using namespace tpad;
namespace pd = plat::draw;
namespace pw = plat::win;

namespace {

// Reads in binary mode, so that the comparison of saved documents sees the bytes as they are on
// disk. A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Trims blanks from each part and drops parts that hold nothing else, so "a; b ;" gives "a" and
// "b", and long scripts may be laid out over several lines. Quotes mean nothing here: a name such
// as "top/count(3 downto 0)" is cut at its blanks, which is why some checks go back to the uncut
// text.
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep)) {
        const size_t a = part.find_first_not_of(' '), b = part.find_last_not_of(' ');
        if (a != std::string::npos) out.push_back(part.substr(a, b - a + 1));
    }
    return out;
}

// Any name not listed stands for its first character in upper case, because the virtual key codes
// of digits and letters are their ASCII codes: "1" gives 0x31. A misspelt key name is therefore
// not reported but pressed as its first letter.
uint32_t KeyCode(const std::string& k) {
    if (k == "space") return pw::VK_SPACE;
    if (k == "esc") return pw::VK_ESCAPE;
    if (k == "return") return pw::VK_RETURN;
    if (k == "left") return 0x25;
    if (k == "up") return 0x26;
    if (k == "right") return 0x27;
    if (k == "down") return 0x28;
    if (k == "home") return 0x24;
    if (k == "end") return 0x23;
    if (k == "shift") return pw::VK_SHIFT;
    if (k == "ctrl") return pw::VK_CONTROL;
    if (k == "alt") return pw::VK_MENU;
    return uint32_t(std::toupper(static_cast<unsigned char>(k[0])));
}

// A document window's panes on the window model: rows of 22 pixels from
// y = 1 (clk, lv, count, n), 250 ps a pixel (400 pixels: 0 to 100 ns), the
// grid of 1 ns snapped to.
class Modes : public ::testing::Test {
protected:
    // Besides googletest, the Scripts test calls this itself before every script but its first. It
    // therefore has to put back everything outside the fixture that a script may have changed: the
    // desktop, the scripted answers, the clipboard and the feedback shared by the modes.
    void SetUp() override {
        pw::Desktop::Reset({800, 400});
        pw::UiScript::Instance() = pw::UiScript{};
        pw::Clipboard::Instance().Clear();
        KSVBasicMode::feedback = {};
        config.SetBool(KWVConfig::kSnapToGrid, true);
        config.SetInt64(KWVConfig::kGridLength, 1000);
        config.SetBool(KWVConfig::kCursorsInEditMode, true);
        nav.SetScale(250);
        // The host points into the fixture and its functions capture this, so the document,
        // options, navigator and cursors must stay in place for as long as the view uses them.
        KPaneHost host;
        host.doc = doc.get();
        host.config = &config;
        host.navigator = &nav;
        host.cursors = &cursors;
        // Adds up the row heights from y = 1 at every call, so a row made taller by an item moves
        // the rows below it at once. Without items clk has 1 to 23, lv 23 to 45, count 45 to 67
        // and n 67 to 89. An id that is not among the rows answers false and leaves the rectangle
        // alone.
        host.getSignalRect = [this](int id, Rect& out) {
            int top = 1;
            for (int row : doc->Rows()) {
                const KSignalRecord* r = doc->GetSignal(row);
                const int bottom = top + r->itemRowsHeight + r->height;
                if (row == id) {
                    out = Rect(0, top, 400, bottom);
                    return true;
                }
                top = bottom;
            }
            return false;
        };
        // Time scrolls both ways; the rows all fit, so they do not scroll.
        host.onScroll = [this](int code, int, bool doScroll) {
            // Only codes with 0xFF in the high byte are accepted, such as the 0xFF00 that a press
            // in the left margin sends. A call with doScroll off just asks whether scrolling is
            // possible and is not recorded. The navigator is not moved here; scripts count the
            // requests instead.
            if ((code >> 8) != 0xFF) return false;
            if (doScroll) scrolls.push_back(code);
            return true;
        };
        host.updateAllViews = [this](int hint) { hints.push_back(hint); };
        view = std::make_unique<KSignalsView>(host);
        // The pane is 120 pixels high while the rows end at 89, which leaves free space under them
        // for clicks outside every signal.
        ASSERT_TRUE(view->CreatePane(0, Rect(0, 0, 400, 120), 1));
        view->SetSignals(doc->Rows());
        AddStandardModes(*view);
        // At 250 ps a pixel this cursor stands at x = 200, so a script that presses at 201 is one
        // pixel away from it.
        cursors.SelectCursor(cursors.AddCursor(50000));
        // Saved before the first step, as the state that undoing a whole script has to reach
        // again.
        original = dir.path().string() + "/original.sbw";
        ASSERT_TRUE(doc->OnSaveDocument(original));
    }
    // The view goes first, while the desktop that holds its window and the document it points to
    // still exist. A second call finds no view and only resets the desktop again.
    void TearDown() override {
        view.reset();
        pw::Desktop::Reset();
    }

    // Takes "x,y" in the pane's own coordinates, since the desktop's mouse functions want screen
    // coordinates. Both numbers must be there; the list is indexed without a check.
    Point At(const std::string& xy) {
        const auto p = Split(xy, ',');
        return pw::TheDesktop().ToScreen(view->GetSafeHwnd(), Point(std::stoi(p[0]), std::stoi(p[1])));
    }

    // Draws the whole pane anew into a recording instead of looking at the screen, so a step can
    // search the calls for what a mode adds during a drag, such as the PatBlt of a band or the
    // PS_DOT of a moved edge.
    std::string Drawn() {
        pd::RecordingDC dc({400, 120});
        view->DrawPane(dc, Rect(0, 0, 400, 120), false);
        std::string all;
        for (const std::string& c : dc.Calls()) all += c + "\n";
        return all;
    }

    // Runs one step; answers a failure text or "".
    std::string Step(const std::string& step) {
        pw::Desktop& d = pw::TheDesktop();
        // The verb ends at the first blank and the rest is its argument, so "menu 32914 80,30" has
        // the argument "32914 80,30". A step without a blank, such as "tick", gets an empty one.
        const size_t blank = step.find(' ');
        const std::string verb = step.substr(0, blank), arg = blank == std::string::npos ? "" : step.substr(blank + 1);
        if (verb == "mode") {
            view->SendMessage(pw::WM_COMMAND, std::stoul(arg), 0);
        } else if (verb == "down") {
            // The pointer is moved to the place before the button goes down, as with a real mouse,
            // so the pane has seen it there when the press arrives.
            d.MouseMove(At(arg));
            d.MouseDown(At(arg));
        } else if (verb == "move") {
            d.MouseMove(At(arg));
        } else if (verb == "up") {
            // A drag gets a last move at the point of release, so "up" may name a place that no
            // "move" went to.
            d.MouseMove(At(arg));
            d.MouseUp(At(arg));
        } else if (verb == "click") {
            d.MouseMove(At(arg));
            d.Click(At(arg));
        } else if (verb == "dbl") {
            d.MouseMove(At(arg));
            d.DoubleClick(At(arg));
        } else if (verb == "hold") {
            // The key stays down over the following steps until "let", which is how shift and ctrl
            // are combined with clicks and with other keys. "key" presses and releases at once.
            d.SetKeyDown(KeyCode(arg), true);
        } else if (verb == "let") {
            d.SetKeyDown(KeyCode(arg), false);
        } else if (verb == "key") {
            d.PressKey(KeyCode(arg));
        } else if (verb == "menu") {  // "menu CMD x,y": right click, choose CMD
            const auto parts = Split(arg, ' ');
            // The answer is queued before the click, because the menu opens and is answered while
            // the click is being handled.
            pw::UiScript::Instance().popupMenuAnswers.push_back(uint32_t(std::stoul(parts[0])));
            d.MouseMove(At(parts[1]));
            d.Click(At(parts[1]), pw::VK_RBUTTON);
        } else if (verb == "clickitem") {  // the middle of the first item, as laid out
            if (doc->Items().empty()) return step + ": no item";
            Rect r;
            // The item's bounds are in logical units and are turned into pixels here. They come
            // from the item's last drawing, so a script needs "paint" before this step.
            // Normalizing puts the edges in order before the middle is taken.
            view->LPtoDP(r, doc->Items().begin()->second->bounds);
            r = r.Normalized();
            const Point p = d.ToScreen(view->GetSafeHwnd(), Point((r.left + r.right) / 2, (r.top + r.bottom) / 2));
            d.MouseMove(p);
            d.Click(p);
        } else if (verb == "clear") {  // drops one format from the clipboard
            pw::Clipboard& c = pw::Clipboard::Instance();
            // The formats to keep are copied out first, since emptying the clipboard drops all of
            // them, and are then put back one by one.
            std::map<uint32_t, std::string> keep;
            for (uint32_t f : c.Formats())
                if (f != c.RegisterFormat(arg))
                    if (auto bytes = c.GetData(f)) keep[f] = *bytes;
            c.Clear();
            for (auto& [f, bytes] : keep) c.SetData(f, bytes);
        } else if (verb == "dragsignal") {
            // "dragsignal NAME x,y": top/clk of another document, renamed,
            // dragged in as signals ("WAVEFORMSIGNAL", "CF_SIGNALS_TYPE").
            const auto w = Split(arg, ' ');
            // A directory of its own, because OpenDocument writes its stream under a fixed file
            // name and would otherwise write over the stream of the document under test.
            std::filesystem::create_directories(dir.path() / "other");
            auto other = panetest::OpenDocument((dir.path() / "other").string());
            std::ostringstream out;
            std::string error;
            // Both documents come from the same stream and so have the same names. Renaming the
            // signal makes it one that the target document does not have yet.
            if (!RunWvCommand(*other, "rename top/clk " + w[0], out, error)) return step + ": " + error;
            KMemoryClipboard memory;
            KDocClipboard(*other, memory)
                .CopySignals({other->FindSignal(w[0])}, KWVFRect{}, kCopySignalsType | kCopyWaveformSignal);
            // The drag has two steps at the same point and ends in a drop there.
            pw::DragDrop::Instance().ScriptDrag({{At(w[1])}, {At(w[1])}}, true);
            dropEffect = pw::DragDrop::Instance().DoDragDrop(MakeDataObject(memory.Content()),
                                                               pw::DROPEFFECT_COPY | pw::DROPEFFECT_MOVE);
        } else if (verb == "dragin" || verb == "dragaway") {
            // "dragin x,y [x,y ...] [ctrl]": the clipboard's formats dragged in
            // from another window along the points and dropped at the last
            // (dragaway: let go with Escape there).
            pw::DataObject data;
            // The data object is filled from whatever the clipboard holds, so a script copies with
            // the menu first and may take a format away with "clear".
            pw::Clipboard& c = pw::Clipboard::Instance();
            for (uint32_t f : c.Formats())
                if (auto bytes = c.GetData(f)) data.formats[f] = *bytes;
            std::vector<pw::DragStep> path;
            uint32_t keys = pw::MK_LBUTTON;
            for (const std::string& w : Split(arg, ' '))
                if (w == "ctrl")
                    keys |= pw::MK_CONTROL;
                else
                    path.push_back({At(w), keys});
            // "ctrl" stands after the points, as in "dragin 200,34 ctrl", so the key state is
            // complete only when all words are read, and is then given to every point.
            for (auto& p : path) p.keyState = keys;
            // The last argument decides the end: true drops at the last point, false lets go there
            // without a drop.
            pw::DragDrop::Instance().ScriptDrag(path, verb == "dragin");
            dropEffect = pw::DragDrop::Instance().DoDragDrop(data, pw::DROPEFFECT_COPY | pw::DROPEFFECT_MOVE);
        } else if (verb == "tick") {  // the automatic scrolling's timer
            // Each tick gives the timer time for one scroll: the margin script ticks twice and
            // expects two scrolls.
            d.AdvanceTime(100);
        } else if (verb == "pause") {  // longer than a double click
            // Without this gap two clicks of a script on the same place could count as a double
            // click.
            d.AdvanceTime(2000);
        } else if (verb == "paint") {  // items lay themselves out as they are drawn
            d.UpdateWindow(view->GetSafeHwnd());
        } else if (verb == "type") {  // replaces the focused edit's text
            // Selects the whole text first, so that what is typed replaces it instead of being
            // added.
            d.SendMessage(d.GetFocus(), pw::EM_SETSEL, 0, -1);
            d.TypeText(arg);
        } else if (verb == "focus") {  // the class of the focused window's object
            // Any word other than "edit" means the pane, and for the pane it is only checked that
            // the focus is not in an edit.
            const std::string want = arg == "edit" ? "edit" : "pane";
            const bool isEdit = dynamic_cast<pw::Edit*>(d.FromHandle(d.GetFocus())) != nullptr;
            if (isEdit != (want == "edit")) return step + ": the focus is elsewhere";
        } else if (verb == "draws" || verb == "nodraw") {
            const bool has = Drawn().find(arg) != std::string::npos;
            if (has != (verb == "draws")) return step + ": not as expected in\n" + Drawn();
        } else if (verb == "tip") {
            // A current mode that is not a KSVBasicMode has no tip, and the text "(no tip)" stands
            // in for it, so the step fails with a message instead of calling through a null
            // pointer.
            auto* m = dynamic_cast<KSVBasicMode*>(view->Modes().Current());
            const std::string tip = m ? m->DataTip() : "(no tip)";
            if (tip != arg) return step + ": the tip is '" + tip + "'";
        } else if (verb == "current") {
            if (!view->Modes().Current() || view->Modes().Current()->GetCommandID() != std::stoi(arg))
                return step + ": another mode is current";
        } else {
            // A misspelt verb has to fail, or a script could pass without having done what it
            // says.
            return "unknown step " + step;
        }
        return "";
    }

    // Answers a failure text or "".
    std::string Check(const std::string& check) {
        const auto w = Split(check, ' ');
        std::ostringstream out;
        std::string error;
        if (w[0] == "value") {  // value SIG TIME = V (a quoted name may hold blanks)
            // The text before " = " is run as a command and the text after it is the expected
            // answer: "value top/clk 6ns = 0" runs "value top/clk 6ns" and wants "0". Cutting the
            // whole check, not its words, keeps a quoted name with blanks in one piece.
            const std::string args = check.substr(0, check.find(" = "));
            if (!RunWvCommand(*doc, args, out, error)) return check + ": " + error;
            // The command ends its answer with a line end, which is taken off before comparing.
            const std::string got = out.str().substr(0, out.str().size() - 1);
            const std::string want = check.substr(check.find(" = ") + 3);
            return got == want ? "" : check + ": got " + got;
        }
        // Compares as 64 bit integers, since times are counted in picoseconds; 50 ns is 50000.
        auto number = [&](int64_t got, const std::string& want) {
            return got == std::stoll(want) ? "" : check + ": got " + std::to_string(got);
        };
        if (w[0] == "comment") {
            // The text is compared with a single word, so a script must type a comment without
            // blanks if it checks it here.
            for (auto& [key, item] : doc->Items())
                if (auto* c = dynamic_cast<KWaveComment*>(item.get()); c && c->text == w[1]) return "";
            return check + ": no such comment";
        }
        if (w[0] == "items") return number(int64_t(doc->Items().size()), w[1]);
        if (w[0] == "scale") return number(nav.GetScale(), w[1]);
        if (w[0] == "origin") return number(nav.GetOrigin(), w[1]);
        if (w[0] == "cursor") return number(cursors.GetSelectedCursorTime(), w[1]);
        if (w[0] == "cursors") return number(int64_t(cursors.GetCursorIds().size()), w[1]);
        if (w[0] == "sel") {
            KWVFRect r;
            view->GetSelectionRange(r);
            // An empty range is written as "none", and any other as times and then signals, as in
            // "5000..7000 top/lv..top/lv". A range over several rows names the first and the last.
            const std::string got = r.IsEmpty() ? "none"
                                                : std::to_string(r.topLeft.time) + ".." +
                                                      std::to_string(r.bottomRight.time) + " " +
                                                      doc->GetSignalFullName(r.topLeft.signal) + ".." +
                                                      doc->GetSignalFullName(r.bottomRight.signal);
            const std::string want = check.substr(4);
            return got == want ? "" : check + ": got " + got;
        }
        if (w[0] == "clip") {  // clip FORMAT PREFIX: the clipboard's data of a format begins so
            pw::Clipboard& c = pw::Clipboard::Instance();
            // A format that begins with a digit is a number, such as 14 for CF_ENHMETAFILE; any
            // other word is a registered name. Registering a name again gives the same number, so
            // this finds the data the copy put there.
            const uint32_t f = std::isdigit(static_cast<unsigned char>(w[1][0])) ? uint32_t(std::stoul(w[1]))
                                                                                  : c.RegisterFormat(w[1]);
            const auto data = c.GetData(f);
            // Taken from the uncut check, so that blanks inside the expected beginning count as
            // well.
            const std::string prefix = check.substr(check.find(w[1]) + w[1].size() + 1);
            if (!data) return check + ": no such format";
            return data->compare(0, prefix.size(), prefix) == 0 ? "" : check + ": it begins " + data->substr(0, 20);
        }
        if (w[0] == "scrolled") {  // scrolled CODE N: N scrolls with that code
            // Read as hexadecimal, with or without 0x in front, and counted over all scrolls since
            // the script began.
            const int code = std::stoi(w[1], nullptr, 16);
            return number(std::count(scrolls.begin(), scrolls.end(), code), w[2]);
        }
        // The standard values apply: 0 for no drop, 1 for a copy, 2 for a move.
        if (w[0] == "effect") return number(dropEffect, w[1]);
        if (w[0] == "rows") return number(int64_t(doc->Rows().size()), w[1]);
        if (w[0] == "tips") return number(int64_t(KSVBasicMode::feedback.tips.size()), w[1]);
        if (w[0] == "hint") {
            const bool has = std::find(hints.begin(), hints.end(), std::stoi(w[1])) != hints.end();
            return has ? "" : check + ": no such hint";
        }
        // As with steps, an unknown word is a failure and not a check that silently holds.
        return "unknown check " + check;
    }

    testsupport::ScratchDir dir;
    // Declared after the scratch directory because its stream is written there, and googletest
    // builds the fixture before it calls SetUp.
    std::unique_ptr<KDoc> doc = panetest::OpenDocument(dir.path().string());
    KWVConfig config;
    // Asks for the end time through the fixture at each call, so it follows the document when the
    // Scripts test puts another in its place.
    INavigatorSV nav{[this] { return doc->GetEndTime(); }};
    KCursorManager cursors;
    std::vector<int> scrolls, hints;
    uint32_t dropEffect = 0;
    // Declared after the objects it points to, so it would also be destroyed before them if
    // TearDown had not already done it.
    std::unique_ptr<KSignalsView> view;
    std::string original;
};

// One row of the table: the input to play, the state to find afterwards, and the exact number of
// edits that can be undone. A script whose edit falls apart into two undo steps fails even if its
// values are right.
struct Script {
    const char* name;
    // An x is turned into a time by 250 ps a pixel: "click 120,12" means 30 ns, inside the band of
    // clk. In the edit mode times snap to the grid of 1 ns, so a click at x = 110, 27500 ps, works
    // at 28 ns.
    const char* steps;   // separated by ';'
    // Run after all steps and before anything is undone. To show an edge that moved from 5 to 7
    // ns, a script asks for the value on both sides, at 6 and at 7 ns.
    const char* checks;  // separated by ';'
    int undoSteps;       // the edits the script made
};

// clk: 0 from 0, edges every 5 ns (x = 20, 40, ...), its band from y = 1,
// waveform rows 5 (high) to 19 (low).  lv from y = 23, count from 45.
const Script kScripts[] = {
    // select mode
    {"click moves the current cursor", "click 120,12", "cursor 30000; items 0", 0},
    {"drag near a cursor moves it", "down 201,12; move 230,12; move 240,12; up 240,12", "cursor 60000", 0},
    {"escape during a cursor drag leaves it at the press",
     "down 201,12; move 240,12; key esc; up 240,12", "cursor 50000", 0},
    {"add cursor from the menu", "menu 32914 80,30", "cursors 2; cursor 20000; sel 0..0 top/lv..top/lv", 0},
    {"clear after the cursor", "menu 33016 200,30",
     "value top/clk 60ns = (no value); value top/clk 40ns = 0; items 0", 1},
    // measurement mode
    {"measure between two edges", "mode 32784; down 20,12; move 40,12; draws PatBlt; move 80,12; up 80,12",
     "items 1", 1},
    {"measure tip", "mode 32784; down 20,12; move 40,12; move 80,12; tip 5000 ps - 20 ns\r\n(15 ns)",
     "items 0", 0},
    {"ctrl keeps the band and makes nothing",
     "mode 32784; down 20,12; move 60,12; hold ctrl; up 60,12; let ctrl; draws PatBlt", "items 0", 0},
    {"a press away from every event measures nothing", "mode 32784; down 30,12; move 80,12; up 80,12", "items 0",
     0},
    // zoom mode
    {"click zooms in", "mode 32937; click 200,60", "scale 125", 0},
    {"shift click zooms out", "mode 32937; hold shift; click 200,60; let shift", "scale 500", 0},
    {"drag zooms to the band", "mode 32937; down 100,60; move 120,60; draws PatBlt; move 200,60; up 200,60",
     "scale 62; origin 24986; hint 21; hint 24", 0},
    {"mirrored drag zooms alike", "mode 32937; down 200,60; move 180,60; move 100,60; up 100,60",
     "scale 62; origin 24986", 0},
    {"10 ns around the right click", "mode 32937; menu 32773 200,60", "origin 45000; scale 25", 0},
    // edit mode
    {"edit mode is entered by its command", "mode 32916; current 32916; mode 32783; current 32783", "items 0", 0},
    {"drag a rising edge later", "mode 32916; down 20,12; move 26,12; move 28,12; draws PS_DOT; up 28,12",
     "value top/clk 6ns = 0; value top/clk 7ns = 1; value top/clk 10ns = 0", 1},
    {"drag an edge over the next one", "mode 32916; down 20,12; move 30,12; move 48,12; up 48,12",
     "value top/clk 9ns = 0; value top/clk 12ns = 0; value top/clk 15ns = 1", 1},
    {"drag an edge earlier", "mode 32916; down 40,12; move 30,12; move 32,12; up 32,12",
     "value top/clk 7ns = 1; value top/clk 8ns = 0; value top/clk 15ns = 1", 1},
    {"escape cancels an edge drag", "mode 32916; down 20,12; move 40,12; key esc; up 40,12",
     "value top/clk 6ns = 1", 0},
    {"drag a low level up", "mode 32916; down 50,19; move 50,14; move 50,6; up 50,6",
     "value top/clk 11ns = 0; value top/clk 12ns = 1; value top/clk 13ns = 0", 1},
    {"shift click writes a pulse", "mode 32916; hold shift; click 110,34; let shift",
     "value top/lv 27500ps = 0; value top/lv 28ns = 1; value top/lv 29ns = 0", 1},
    {"keys 1 0 at the caret", "mode 32916; click 110,34; key 1; key 0",
     "value top/lv 27500ps = 0; value top/lv 28ns = 1; value top/lv 29ns = 0; value top/lv 30ns = 1", 2},
    {"ctrl drag selects a range", "mode 32916; hold ctrl; down 40,12; move 60,30; move 80,34; up 80,34; let ctrl",
     "sel 10000..20000 top/clk..top/lv", 0},
    {"shift right extends the selection",
     "mode 32916; click 20,34; hold shift; key right; key right; let shift", "sel 5000..7000 top/lv..top/lv", 0},
    {"a value key fills the selection",
     "mode 32916; click 20,34; hold shift; key right; key right; let shift; key 1",
     "value top/lv 6ns = 1; value top/lv 7ns = U", 1},
    {"copy a range, paste it elsewhere",
     "mode 32916; click 20,34; hold shift; key right; key right; let shift; menu 3 22,34; menu 4 200,34",
     "value top/lv 49ns = Z; value top/lv 51ns = U; value top/lv 53ns = W; clip WAVEFORM SIGNALS; "
     "clip 14 <?xml; clip image/png \x89PNG; clip WAVEFORMSIGNAL \xa0",
     1},
    {"cut a range: later values move back",
     "mode 32916; click 20,34; hold shift; key right; key right; let shift; menu 2 22,34; current 32916",
     "value top/lv 7999ps = U; value top/lv 8ns = X; value top/clk 6ns = 1; clip WAVEFORM SIGNALS", 1},
    {"delete a range over two rows",
     "mode 32916; hold ctrl; down 40,12; move 60,30; move 80,34; up 80,34; let ctrl; menu 5 60,30",
     "value top/lv 10ns = 0; value top/clk 9ns = 1; value top/clk 10ns = 0; value top/clk 15ns = 1; value top/lv 20ns = 1; "
     "value \"top/count(3 downto 0)\" 12ns = 0", 1},
    {"a waveform dragged in from another window",
     "mode 32916; click 20,34; hold shift; key right; key right; let shift; menu 3 22,34; "
     "dragin 300,100 250,34 200,34; current 32916",
     "effect 2; value top/lv 49ns = Z; value top/lv 51ns = U; value top/lv 53ns = W", 1},
    {"ctrl copies a dragged waveform",
     "mode 32916; click 20,34; hold shift; key right; key right; let shift; menu 3 22,34; dragin 200,34 ctrl",
     "effect 1; value top/lv 51ns = U", 1},
    {"a waveform let go of changes nothing",
     "mode 32916; click 20,34; hold shift; key right; key right; let shift; menu 3 22,34; "
     "dragaway 250,34 200,34; current 32916",
     "effect 0; value top/lv 51ns = W", 0},
    {"a signal dragged in is added with its events", "mode 32916; dragsignal top/extra 100,60; current 32783",
     "effect 2; rows 5; value top/extra 6ns = 1; value top/extra 11ns = 0", 1},
    {"signal data over a signal is not taken as a waveform",
     "mode 32916; hold ctrl; down 40,12; move 80,34; up 80,34; let ctrl; menu 3 60,30; clear WAVEFORM; "
     "dragin 100,60; current 32783",
     "effect 2; rows 4; value top/clk 6ns = 1", 1},
    {"edit a bus value in place", "mode 32916; dbl 30,56; focus edit; type 1010; key return; focus pane; current 32916",
     "value \"top/count(3 downto 0)\" 12ns = A; value \"top/count(3 downto 0)\" 16ns = 1", 1},
    {"a value that does not read changes nothing", "mode 32916; dbl 30,56; type 1Q; key return; current 32916",
     "value \"top/count(3 downto 0)\" 12ns = 0", 0},
    {"insert a comment and type its text", "menu 32950 100,12; focus edit; type hello; key return; current 32783",
     "items 1; comment hello", 1},
    {"a click on a selected comment edits it",
     "menu 32950 100,12; type first; key return; paint; clickitem; pause; clickitem; focus edit; type second; click 300,100",
     "items 1; comment second", 2},
    {"double click selects the value's segment", "mode 32916; dbl 50,12", "sel 10000..15000 top/clk..top/clk", 0},
    {"space toggles at the caret", "mode 32916; click 110,12; key space",
     "value top/clk 27500ps = 1; value top/clk 28ns = 0; value top/clk 29ns = 1", 1},
    {"a press in the left margin scrolls back in time", "down 5,60; tick; tick; up 5,60", "scrolled 0xFF00 2", 0},
    {"toggle on a signal without type", "mode 32916; hold shift; click 110,100; let shift", "tips 0", 0},
};

// Plays the whole table on one fixture. Each round sets up the window, runs the steps and checks,
// undoes every edit, compares the saved document with the one from before, and then replaces what
// the script has changed, so that the scripts do not depend on each other.
TEST_F(Modes, Scripts) {
    for (const Script& s : kScripts) {
        SCOPED_TRACE(s.name);
        // googletest has already called SetUp for the first script; the others need the call here.
        if (&s != &kScripts[0]) SetUp();
        for (const std::string& step : Split(s.steps, ';')) {
            const std::string failed = Step(step);
            // A failed step does not stop the script, so the undoing and the clearing up below
            // still happen and the next script starts fresh.
            EXPECT_EQ(failed, "") << step;
        }
        for (const std::string& check : Split(s.checks, ';')) EXPECT_EQ(Check(check), "");
        int undone = 0;
        // Undoes until nothing is left, so that edits a script was not supposed to make are
        // counted too. This also holds for scripts that expect none.
        while (doc->CanUndo()) {
            doc->Undo();
            ++undone;
        }
        EXPECT_EQ(undone, s.undoSteps);
        const std::string after = dir.path().string() + "/after.sbw";
        ASSERT_TRUE(doc->OnSaveDocument(after));
        EXPECT_EQ(ReadAll(after), ReadAll(original)) << "undo did not give the document back";
        // Has to come before the document is replaced, because the view still points to the old
        // one. After the last script googletest calls it once more.
        TearDown();
        doc = panetest::OpenDocument(dir.path().string());
        hints.clear();
        scrolls.clear();
        // SetUp adds its cursor to whatever is there, so the list must be empty again for the
        // checks that count cursors. The navigator and the options likewise lose what zooming or a
        // script's commands did to them.
        cursors = KCursorManager();
        nav = INavigatorSV{[this] { return doc->GetEndTime(); }};
        config = KWVConfig{};
    }
}

}  // namespace

namespace {

// The pictures a copy leaves: the SVG renders (rsvg-convert) to the size of
// the PNG, which shows the copied rows and times.
TEST_F(Modes, CopiedPicturesRender) {
    HDL_REQUIRE_TOOL("rsvg-convert");
    // Uses the steps of the scripts to select 10 to 30 ns (x = 40 to 120) over clk and lv with
    // ctrl held, and to copy with command 3 from a menu opened inside that selection.
    for (const char* step : {"mode 32916", "hold ctrl", "down 40,12", "move 60,30", "move 120,34", "up 120,34",
                             "let ctrl", "menu 3 60,30"})
        ASSERT_EQ(Step(step), "") << step;
    pw::Clipboard& c = pw::Clipboard::Instance();
    // The metafile format holds SVG text here, which is why it can be written to a file and given
    // to the converter as it is.
    const auto svg = c.GetData(pw::CF_ENHMETAFILE);
    const auto png = c.GetData(c.RegisterFormat("image/png"));
    // Both are read through below, so a missing format must end the test at this point.
    ASSERT_TRUE(svg && png);
    const std::string svgPath = dir.path().string() + "/copy.svg", fromSvg = dir.path().string() + "/copy.png";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // when the converter reads it.
    std::ofstream(svgPath, std::ios::binary) << *svg;
    const auto r = testsupport::Run({"rsvg-convert", svgPath, "-o", fromSvg});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::ofstream(dir.path().string() + "/raster.png", std::ios::binary) << *png;
    const auto a = pd::Bitmap::ReadPng(fromSvg), b = pd::Bitmap::ReadPng(dir.path() / "raster.png");
    // Checked before the sizes, since two pictures that both failed to load could otherwise agree
    // in size.
    ASSERT_FALSE(a.IsNull());
    ASSERT_FALSE(b.IsNull());
    EXPECT_EQ(a.GetSize(), b.GetSize());
    // Two rows (clk and lv) of 22 pixels under the ruler; 20 ns at 250 ps a pixel.
    EXPECT_GE(b.Height(), 44);
    // 20 ns are 80 pixels. These are lower bounds, as the ruler adds to the height and the picture
    // may be wider than the times alone.
    EXPECT_GE(b.Width(), 80);
}

}  // namespace
