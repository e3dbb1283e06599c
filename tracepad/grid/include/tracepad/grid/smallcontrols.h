// Small windows of the signal grid view: the browse-object chooser that
// pops up over the middle browse button, the tips (the selected time
// cursor's time above the waveform pane, the browse buttons' names) and
// the error tip beside a refused edit.
#pragma once

#include <string>

#include "platform_window/window.h"

namespace tpad::grid {

using plat::draw::Point;
using plat::draw::Rect;

// The chooser: seven buttons in a row (the browse objects of the view, then
// Go to Time) over a label that names the object under the mouse, or reads
// "Cancel".  A click on a button sends its command to the view; by find
// opens the find dialog first.  A click on the label, Escape, or the focus
// going elsewhere closes it.  The window belongs to the desktop and goes
// when it closes; one is open at a time.
class KBrowserChoice : public plat::win::Wnd {
public:
    static constexpr const char* kClassName = "TracepadBrowseChoice";
    static constexpr uint32_t kLabelId = 1009;
    static constexpr int kButtons = 7;

    // Opens the chooser for `view` (replacing one that is open) with its
    // bottom right corner at `corner` (screen), kept on the screen; it
    // takes the focus.
    static KBrowserChoice* Open(plat::win::HWND view, Point corner);
    // The chooser that is open, or null.
    static KBrowserChoice* Current();

    // The command of button i (0 to 6) and its place in the client area.
    static uint32_t ButtonCommand(int i);
    Rect ButtonRect(int i) const;
    Rect LabelRect() const;
    // The label's text and the button under the mouse (-1 none).
    const std::string& Label() const { return label_; }
    int Hot() const { return hot_; }
    void Close();

    plat::win::LRESULT WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) override;

private:
    static void RegisterClass();
    int ButtonAt(Point client) const;
    void SetHot(int i);
    void Choose(int i);
    void Paint(plat::draw::DC& dc);

    plat::win::HWND view_ = 0;
    std::string label_ = "Cancel";
    int hot_ = -1;
    bool closing_ = false;
};

// The cursor time tip: a child of the view, its text the time, shown over
// the waveform pane's top edge beside the selected cursor.  The same window
// as a popup (CreatePopupTip) shows the span in view while the horizontal
// scroll thumb is dragged: it may stand outside the view, under its bar.
class KCursorTip : public plat::win::Wnd {
public:
    bool CreateTip(plat::win::HWND parent);
    bool CreatePopupTip(plat::win::HWND owner);
    // Shows `text` with its top left corner at `at` (parent's client
    // coordinates; screen coordinates for a popup), or hides the tip.
    void Place(const std::string& text, Point at, bool show);
    // The width the tip takes for a text.
    int WidthOf(const std::string& text) const;
    static constexpr int kHeight = 14;

    plat::win::LRESULT WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) override;
};

// The error tip: a popup beside a point of the screen (its left edge 10
// pixels right of it, its middle at its height) with a red mark and the
// text.  One shows at a time: while one is up, another is not shown.  It
// goes after a few seconds, when clicked, or when hidden.
class KErrorTip : public plat::win::Wnd {
public:
    static constexpr const char* kClassName = "TracepadErrorTip";
    static constexpr uint32_t kLifeMs = 4000;
    // False when another error tip is up (this one is not shown).
    static bool Show(const std::string& text, Point screen);
    static KErrorTip* Current();

    plat::win::LRESULT WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) override;
};

}  // namespace tpad::grid
