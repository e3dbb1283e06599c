// The document window of the desktop's waveform plug-in: a window class
// whose window holds one signal grid view over a document, with the
// editor's settings loaded from and saved to the user's registry key.  It
// gives the view the desktop's message boxes and popup menus, and opens
// the find, go-to-time and zoom dialogs beside itself without holding the
// display (the view acts when they end).
#pragma once

#include <memory>
#include <vector>

#include "tracepad/grid/gridview.h"
#include "tracepad/panes/dialogs.h"

namespace tpad::grid {

class KGridDocWindow : public plat::win::Wnd {
public:
    static constexpr const char* kClassName = "TracepadGridWindow";
    // Registers the window class (a factory making this class).
    static void RegisterClass();

    KGridDocWindow();
    ~KGridDocWindow() override;

    // Shows a document (not owned): the view is made on first use.
    void Attach(KDoc* doc);
    KView* View() const { return view_.get(); }
    KSignalsView* SignalsPane() const { return view_ ? &view_->Pane() : nullptr; }
    INavigatorSV& Navigator() { return view_ ? view_->Navigator() : idle_; }
    // An update hint of the document.
    void OnUpdate(const KHint& hint);
    // After a command of the frame (undo, zoom) or new events: the time
    // range, the values at the cursor and the whole picture again.
    void Refresh();
    // The dialog open beside the window, or null.
    plat::win::Dialog* OpenDialog() const { return dialog_.Get(); }

    plat::win::LRESULT WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) override;

private:
    KViewServices Services();
    void ShowDialog(std::unique_ptr<plat::win::Dialog> dialog, const plat::win::DialogTemplate& tmpl);
    std::function<void(int)> Ended(std::function<void(int)> then);

    std::unique_ptr<settings::KWVConfig> config_;
    std::unique_ptr<KView> view_;
    INavigatorSV idle_;
    KDialogSlot dialog_;
    KFindState findState_;
    bool findClosed_ = true;
    int64_t goToTime_ = 0;
};

}  // namespace tpad::grid
