// A strip of slanted tabs along one edge of a window, like the sheet tabs
// under a spreadsheet.  Each tab is a trapezoid with a label and an optional
// icon; the active tab is drawn last with a dithered face and its base line
// open to the page.  Derived classes change what happens on activation,
// where labels, icons and tips come from, the polygon and each drawing step.
#pragma once

#include "platform_draw/dc.h"
#include "platform_window/window.h"

#include <string>
#include <vector>

struct CTabInfo {
    std::string label;
    plat::draw::Bitmap icon;  // drawn with the icon style; null for none
    uint32_t value = 0;
};

inline constexpr uint32_t TCS_ALIGN_TOP = 0x100000;
inline constexpr uint32_t TCS_ALIGN_BOTTOM = 0x80000;
inline constexpr uint32_t TCS_ALIGN_RIGHT = 0x20000;
inline constexpr uint32_t TCS_ALIGN_LEFT = 0x40000;
inline constexpr uint32_t TCS_LABEL_1 = 0x1000;
inline constexpr uint32_t TCS_LABEL_2 = 0x2000;
inline constexpr uint32_t TCS_LABEL_3 = 0x4000;
inline constexpr uint32_t TCS_ICONS = 0x10000;
inline constexpr uint32_t TCS_EXTRA = 0x8000;

class CTabControl : public plat::win::Wnd {
public:
    CTabControl();
    ~CTabControl() override;

    bool Create(uint32_t windowStyle, uint32_t tabStyle, const plat::draw::Rect& rect, plat::win::HWND parent,
                const std::string& windowName = {});
    void AddTab(const CTabInfo* tab);
    void InsertTab(int index, const CTabInfo* tab);
    void RemoveTab(int index);
    void ActivateTab(int index);
    int HitTest(plat::draw::Point p) const;
    void SetFont(const plat::draw::Font& font, bool redraw);
    plat::draw::Font GetFont(bool horizontal) const { return horizontal ? hFont_ : vFont_; }

    int GetTabCount() const { return int(tabs_.size()); }
    const CTabInfo& GetTabInfo(int index) const { return tabs_.at(size_t(index)); }
    CTabInfo& GetTabInfo(int index) { return tabs_.at(size_t(index)); }
    const CTabInfo* BeginIterateTabs() const { return tabs_.data(); }
    const CTabInfo* EndIterateTabs() const { return tabs_.data() + tabs_.size(); }
    int GetTabWidth() const { return tabWidth_; }
    int GetDefaultTabWidth() const { return defaultTabWidth_; }
    void SetDefaultTabWidth(int w) { defaultTabWidth_ = w; }
    int GetTabHeight() const { return textHeight_ + 2; }
    int GetActiveTab() const { return active_; }
    uint32_t GetTabStyle() const { return style_; }
    void SetTabStyle(uint32_t style);

    // The tab's tip as the tool-tip request gets it (at most 79 characters).
    std::string ToolTipText(plat::draw::Point p) const;

    // Overridables.
    virtual void OnActivateTab(int index);
    virtual void GetTabLabel(int index, std::string* out) const;
    virtual plat::draw::Bitmap GetTabIcon(int index) const;
    virtual void GetTabToolTip(int index, std::string* out) const;
    // Seven points, the last equal to the first.
    virtual void GetTabPts(int index, plat::draw::Point* pts) const;
    virtual void OnDrawTab(plat::draw::DC& dc, int index);
    virtual void OnDrawTabLabel(plat::draw::DC& dc, int index);
    virtual void OnDrawTabIcon(plat::draw::DC& dc, int index, plat::draw::Rect* rect);
    virtual void DoPaint(plat::draw::DC& dc, const plat::draw::Rect& update);

    plat::win::LRESULT WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) override;

    bool IsHorizontallyAligned() const;
    int GetAlignment() const;  // 1 bottom, 2 right, 3 top, 4 left
    plat::draw::Region GetTabRgn(int index) const;
    void InvalidateTab(int index, bool toEnd);
    void InvalidateAllTabs();
    void CalcTabHeight();
    void OnSizeChanged();

private:
    std::vector<CTabInfo> tabs_;
    int firstTabOffset_ = 0;
    int margin_ = 1;
    uint32_t style_ = TCS_ALIGN_TOP | TCS_LABEL_1;
    plat::draw::Font hFont_, vFont_;
    plat::draw::Pen hilitePen_, blackPen_, shadowPen_, facePen_;
    int defaultTabWidth_ = 100;
    int tabWidth_ = 100;
    int textHeight_ = 17;
    int corner_ = 0;
    int slant_ = 6;
    int active_ = -1;
};
