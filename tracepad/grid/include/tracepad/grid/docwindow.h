// The document window of the desktop's waveform plug-in: a window class
// whose window holds one signal grid view over a document, with the
// editor's settings loaded from and saved to the user's registry key.
#pragma once

#include <memory>

#include "tracepad/grid/gridview.h"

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
    // After a command of the frame (undo, zoom): the time range and the
    // whole picture again.
    void Refresh();

    plat::win::LRESULT WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) override;

private:
    std::unique_ptr<settings::KWVConfig> config_;
    std::unique_ptr<KView> view_;
    INavigatorSV idle_;
};

}  // namespace tpad::grid
