// The timers pane: the time cursors as boxed time labels, one per 21-pixel
// row, with the distance to the nearest timers below written on arrows
// between the labels.  It shares the window's navigator and scrolls
// horizontally with the signals pane.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tracepad/panes/modes.h"
#include "tracepad/panes/signalsview.h"

namespace tpad {

struct KTimer {
    Rect labelRect;
    int64_t time = 0;
    int32_t row = 0;
    int32_t left = 0, right = 0;  // keys of the neighbours below, 0 for none
    std::string label, leftText, rightText;
    plat::draw::Size leftSize, rightSize;
};

class ITimersManager {
public:
    virtual ~ITimersManager() = default;
    virtual bool CanAddTimer() = 0;
    virtual bool CanRemoveSelectedTimer() = 0;
    virtual int AddTimer(const int64_t* time) = 0;
    virtual int GetSelectedTimer() = 0;
    virtual int TimerFromPoint(Point p) = 0;
    virtual void RemoveTimer(int key) = 0;
    virtual void SelectTimer(int key) = 0;
    virtual void MoveSelectedTimer(const int64_t* time) = 0;
    virtual int64_t GetTimerTime(int key) = 0;
};

using KTimersMode = KBasicMode<Point>;

class KTimersView : public Wnd, public ITimersManager {
public:
    static constexpr int kRowHeight = 21;
    static constexpr COLORREF kLinkColor = 0x800000;

    explicit KTimersView(KPaneHost host);
    ~KTimersView() override;
    bool CreatePane(HWND parent, const Rect& rect, uint32_t id);

    bool CanAddTimer() override { return true; }
    bool CanRemoveSelectedTimer() override;
    int AddTimer(const int64_t* time) override;
    int GetSelectedTimer() override { return selected_; }
    int TimerFromPoint(Point p) override;
    void RemoveTimer(int key) override;
    void SelectTimer(int key) override;
    void MoveSelectedTimer(const int64_t* time) override;
    int64_t GetTimerTime(int key) override;

    // 21 pixels a timer once there are two or more, else 0.
    int GetPaneHeight() const { return timers_.size() > 1 ? kRowHeight * int(timers_.size()) : 0; }
    void ScrollToTime(int64_t t);
    void OnUpdate(int hint);
    const std::map<int, std::unique_ptr<KTimer>>& Timers() const { return timers_; }

    // Drawing into a context (the pane paints with these).
    void EraseBackground(plat::draw::DC& dc, const Rect& client);
    void Draw(plat::draw::DC& dc);
    void UpdateTimer(int key);
    void UpdateAllTimers();

    IModeManager<Point>& Modes() { return modes_; }
    // Takes ownership of a mode and registers it; the first becomes current
    // and default.
    KTimersMode* AddMode(std::unique_ptr<KTimersMode> mode);
    // A drag for a mode from a press: once the pointer has moved more than
    // 4 pixels the mode gets OnDragEnter, then OnDragOver at each move and
    // OnDrop at the release; Escape or a lost capture makes it leave.
    void StartDrag(KTimersMode* mode, Point press);
    bool IsDragging() const { return drag_.mode != nullptr; }
    const KPaneHost& Host() const { return host_; }
    plat::win::LRESULT WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) override;

private:
    KTimer* Find(int key) const;
    void DrawTimer(plat::draw::DC& dc, int key, bool erase);
    void DrawTimerLabel(plat::draw::DC& dc, int key);
    void DrawTimerLine(plat::draw::DC& dc, int key, bool erase);
    struct Link;
    bool LinkOf(const KTimer& t, bool left, Link& link) const;
    void DrawLink(plat::draw::DC& dc, const KTimer& t, bool left);
    void EraseLink(plat::draw::DC& dc, const KTimer& t, bool left);
    void EraseLinksAround(plat::draw::DC& dc, int key);
    int FindLeftNeighbour(int key) const;
    int FindRightNeighbour(int key) const;
    int FindNearestBefore(int key) const;
    int FindNearestAfter(int key) const;
    void MoveTimer(plat::draw::DC& dc, int64_t time);
    // The window's context, or a scratch one before the window exists.
    std::unique_ptr<plat::draw::DC> WindowDC();

    KPaneHost host_;
    std::map<int, std::unique_ptr<KTimer>> timers_;
    int lastKey_ = 0;
    int selected_ = 0;
    Font font_;
    COLORREF background_ = 0xFFFFFF;
    COLORREF cursorColour_ = 0xFF;
    IModeManager<Point> modes_;
    std::vector<std::unique_ptr<KTimersMode>> ownedModes_;
    struct Drag {
        KTimersMode* mode = nullptr;
        Point press, last;
        bool entered = false;
        uint32_t effect = 0;
    } drag_;
    void EndDrag(bool drop, Point client);
};

// Formats a timer's time: the unit chosen for it, three decimals.
std::string FormatTimerTime(int64_t time, bool withUnit);

}  // namespace tpad
