// The waveform document window: the names column, the timers pane, the time
// ruler and the signals pane with its modes, over one document, one
// navigator and the time cursors.  It scrolls with the wheel (Shift: along
// time), the arrow keys of the select mode and Page Up / Page Down, and
// zooms with Ctrl+wheel, '+' and '-'.  A desktop document plug-in makes one
// per open document; tests make it on the headless window model.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tracepad/doc.h"
#include "tracepad/panes/config.h"
#include "tracepad/panes/dialogs.h"
#include "tracepad/panes/gridmodes.h"
#include "tracepad/panes/navigator.h"
#include "tracepad/panes/signalsview.h"
#include "tracepad/panes/svmodes.h"
#include "tracepad/panes/timersview.h"

namespace tpad {

class KWaveDocWindow : public Wnd, public ITimerCursorManager {
public:
    static constexpr const char* kClassName = "TracepadWaveView";
    static constexpr int kNamesWidth = 160;
    // Registers the window class (a factory making this class).
    static void RegisterClass();

    KWaveDocWindow();
    ~KWaveDocWindow() override;

    // Shows a document (not owned): the panes are made on first use.
    void Attach(KDoc* doc);
    KDoc* Doc() const { return doc_; }
    KSignalsView* SignalsPane() const { return signals_.get(); }
    KTimersView* TimersPane() const { return timers_.get(); }
    INavigatorSV& Navigator() { return nav_; }
    KCursorManager& Cursors() { return cursors_; }
    KWVConfig& Config() { return config_; }
    // After an edit, undo or redo: rows, bands and the whole picture again.
    void Refresh();
    // Horizontal and vertical scrolling: the signals pane's scroll codes.
    bool Scroll(int code, bool doScroll);
    int TopOffset() const { return top_; }
    // The names column's modes (the grid's): signals dropped on it are
    // pasted.
    IModeManager<Point>& GridModes() { return gridModes_; }

    // The time cursors: a line on the signals pane and a marker on the
    // timers pane each.
    bool CanAddCursor() override;
    int AddCursor(int64_t time) override;
    void SetCurrentCursor(int key) override;
    int GetCurrentCursor() override { return cursors_.GetSelectedCursor(); }
    int FindCursor(int64_t from, int64_t to) override { return cursors_.FindCursorInRange(from, to); }
    void MoveCursor(int key, int64_t time) override;
    bool CanDeleteCursor() override;
    void DeleteCursor(int key) override;
    int CursorFromTimer(int timerKey) override;

    // The dialogs of the window's commands (find, go to, properties, fill,
    // stretch), shown beside it without holding the display: the one open
    // now, or null.
    plat::win::Dialog* OpenDialog() const { return dialog_.Get(); }
    // The signals a command acts on: the selected range's rows, else the
    // edit mode's caret signal, else every row.
    std::vector<int> CommandSignals();

    plat::win::LRESULT WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) override;

private:
    void Layout();
    void Paint(plat::draw::DC& dc);
    bool OnKey(uint32_t key);
    int RowsHeight() const;
    int RulerTop() const;
    // Markers for cursors added or moved elsewhere (the select mode adds
    // them on the cursor lines), the current one selected.
    void SyncTimers();
    bool OnCommand(uint32_t command);
    // Shows a dialog made for this window; `ended` hears its result once it
    // closes.
    void ShowDialog(std::unique_ptr<plat::win::Dialog> dialog, const plat::win::DialogTemplate& tmpl);
    void Find(const KFindState& state);

    KDoc* doc_ = nullptr;
    KWVConfig config_;
    INavigatorSV nav_;
    KCursorManager cursors_;
    std::unique_ptr<KSignalsView> signals_;
    std::unique_ptr<KTimersView> timers_;
    IModeManager<Point> gridModes_{this};
    std::vector<std::unique_ptr<KTimersMode>> gridOwned_;
    std::unique_ptr<KModeDropTarget<Point>> gridDrop_;
    std::map<int, int> timerOfCursor_;  // cursor id -> timer key
    KDialogSlot dialog_;
    KFindState findState_;
    bool findClosed_ = true;
    int64_t goToTime_ = 0;
    KWVFRect stretchRange_;
    int top_ = 0;  // pixels scrolled down
    int timer_ = 0;
};

}  // namespace tpad
