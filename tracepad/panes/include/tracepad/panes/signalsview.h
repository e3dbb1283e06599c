// The signals pane: one band per shown signal at the height and place of
// its grid row, time running left to right as the window's navigator says.
// It converts between pixels and waveform points, keeps the time-range
// selection, snaps times, scrolls and repaints parts of itself, paints
// waveforms, items and cursor lines, and hands input to its current mode.
// The window belongs to the headless window model; a desktop document
// window places it beside the grid.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "tracepad/doc.h"
#include "tracepad/panes/config.h"
#include "tracepad/panes/modes.h"
#include "tracepad/panes/navigator.h"
#include "tracepad/panes/translator.h"
#include "tracepad/panes/wavepainter.h"

namespace tpad {

// How near, in pixels, a point must come to an edge, a mark or an item for
// the signals view and its modes to take it.
inline constexpr int kPickTolerance = 5;

// What the grid view of a document window gives its panes.
struct KPaneHost {
    KDoc* doc = nullptr;
    KWVConfig* config = nullptr;
    INavigatorSV* navigator = nullptr;
    KCursorManager* cursors = nullptr;
    // Whether the grid shows the signal's row.
    std::function<bool(int id)> isRowShown;
    // The pixel rectangle of a signal's grid row, false when it has none.
    std::function<bool(int id, Rect& out)> getSignalRect;
    // Scrolls all panes together: horizontal code in the low byte, vertical
    // in the high byte (0xFF none); answers whether it scrolled.
    std::function<bool(int code, int position, bool doScroll)> onScroll;
    // Update hints to every view of the document (21 time scale, 24 waves).
    std::function<void(int hint)> updateAllViews;
    // Window keys (zoom, page scrolling) before the mode sees them, and the
    // typed characters '+' and '-' (0x10000 plus the character); true when
    // taken.
    std::function<bool(uint32_t key)> onKey;
    // Each move of the mouse over the pane, before the mode sees it (the
    // grid view's position indicator follows it).
    std::function<void()> onMouseMove;
};

using KSignalsMode = KBasicMode<KWVFPoint>;

class KSignalsView : public Wnd, public ICoordinateTranslator {
public:
    explicit KSignalsView(KPaneHost host);
    ~KSignalsView() override;

    bool CreatePane(HWND parent, const Rect& rect, uint32_t id);

    // ---- rows ----
    void SetSignals(const std::vector<int>& ids);
    bool HasSignal(int id) const { return bands_.count(id) != 0; }
    const KBandMap& Bands() const { return bands_; }
    // Converts a pixel; stores its signal and time; true on a signal.
    bool HitTest(Point p, int* id, int64_t* time);

    // ---- translator ----
    void DPtoLP(KWVFRect& out, const Rect& r) override;
    void DPtoLP(KWVFPoint& out, Point p) override;
    void LPtoDP(Rect& out, const KWVFRect& r) override;
    void LPtoDP(Point& out, const KWVFPoint& p) override;
    bool PtInRect(const KWVFRect& r, const KWVFPoint& p) override;
    bool IntersectRect(const KWVFRect& a, const KWVFRect& b) override;
    void UnionRect(KWVFRect& out, const KWVFRect& a, const KWVFRect& b) override;
    void NormalizeRect(KWVFRect& r) override;
    bool IsRowShown(int id) override { return host_.isRowShown ? host_.isRowShown(id) : HasSignal(id); }
    bool HasBand(int id) override { return HasSignal(id); }
    bool GetSignalRect(int id, Rect& out) override;

    // ---- selection ----
    void SetSelectionRange(const KWVFRect& r);
    void GetSelectionRange(KWVFRect& out) const { out = selection_; }
    void GetSelectedSignals(std::vector<int>& out) const;

    // ---- scrolling and repainting ----
    void ScrollToTime(int64_t t);
    void InvalidateArea(const KWVFRect* r, bool erase);
    void InvalidateWaveformRect(const KWVFRect& r, bool erase);
    void InvalidateSignalsInRange(const std::vector<int>& ids, int64_t from, int64_t to);
    void InvalidateSignals(const std::vector<int>& ids);
    void InvalidateSignalsWithBuses(const std::vector<int>& ids, int64_t from, int64_t to);
    // Answers an update hint of the document.
    void OnUpdate(int hint, const std::vector<int>* ids);

    // ---- snapping ----
    int64_t GetSnappedTime(const KWVFPoint& p);
    int64_t SnapToGrid(const KWVFPoint& p);
    int64_t SnapToEvent(const KWVFPoint& p, bool* found);

    // ---- widths and drawing ----
    int GetMaxValueTextWidth();
    int GetHierarchyLevel(int id) const;
    // The whole pane's painting into a context: waveforms, items, cursor
    // lines and the current mode's overlay (background erased first).
    void DrawPane(plat::draw::DC& dc, const Rect& paint, bool focused);
    void EraseBackground(plat::draw::DC& dc, const Rect& client);
    KWavePainter& Painter() { return painter_; }
    const Font& GetPaneFont() const { return font_; }

    // ---- modes ----
    IModeManager<KWVFPoint>& Modes() { return modes_; }
    // Takes ownership of a mode and registers it; the first becomes current
    // and default.
    KSignalsMode* AddMode(std::unique_ptr<KSignalsMode> mode);
    // Runs a drag for a mode from a press at a pixel: the pane holds the
    // mouse; once the pointer has moved more than the drag distance the mode
    // is made current and gets OnDragEnter, then OnDragOver at each move and
    // OnDrop at the release; Escape or a lost capture makes it leave.  `done`
    // gets the effect of the drop (0 when the button went up before the drag
    // began, or the drag was cancelled).  Drags stay inside this pane.
    void StartDrag(KSignalsMode* mode, Point press, std::function<void(uint32_t effect)> done);
    bool IsDragging() const { return drag_.mode != nullptr; }
    // Ends a running drag as a cancel.
    void CancelDrag();
    // The signal's waveform area top (band top plus its item rows), or
    // INT32_MIN when it has no band.
    int WaveformTop(int id);
    // From 4 to 19 pixels below the waveform area's top.
    bool IsOnWaveformBand(const KWVFPoint& p);
    // The keys and buttons held: 1 left, 2 right, 4 Shift, 8 Ctrl, 0x20 Alt.
    uint32_t Modifiers() const;
    static constexpr int kDragDistance = 4;

    INavigatorSV& Navigator() { return *host_.navigator; }
    KDoc& Doc() { return *host_.doc; }
    const KPaneHost& Host() const { return host_; }

    plat::win::LRESULT WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) override;

    // The wheel steps of all signals panes: one step per 120 units.
    static int wheelAccumulator;

private:
    void EndDrag(bool drop, Point client);
    void OnMouseWheel(int delta, uint32_t keys, Point screen);

    KPaneHost host_;
    KWavePainter painter_;
    Font font_;
    std::vector<int> order_;
    KBandMap bands_;
    std::map<int, int> bandTops_;  // band top -> signal id
    KWVFRect selection_;
    std::vector<int> selectedSignals_;
    IModeManager<KWVFPoint> modes_;
    std::vector<std::unique_ptr<KSignalsMode>> ownedModes_;
    // Data dragged from other windows goes to the mode that accepts it.
    std::unique_ptr<KModeDropTarget<KWVFPoint>> dropTarget_;
    struct Drag {
        KSignalsMode* mode = nullptr;
        Point press;
        bool entered = false;
        uint32_t effect = 0;
        uint32_t keys = 0;
        Point last;
        std::function<void(uint32_t)> done;
    } drag_;
};

}  // namespace tpad
