// Owner-drawn menus with images: a menu (bar, pop-ups, sub-menus) whose
// items show a small image beside each command, raised when selected,
// sunken when checked, embossed when grayed.  Images come from the menu's
// image list (bitmaps, icons, tool-bar resources) mapped to command
// identifiers, or item by item from the owner's callback.  The owner window
// forwards its measuring, drawing, menu characters and (for tool tips of a
// menu bar) mouse messages.
#pragma once

#include "platform_draw/dc.h"
#include "platform_window/imagelist.h"
#include "platform_window/menu.h"
#include "platform_window/resources.h"
#include "platform_window/window.h"

#include <map>
#include <memory>
#include <string>

namespace winaids {

using plat::win::HMENU;
using plat::win::HWND;

inline constexpr int MENUIMAGE_NONE = -1;
inline constexpr int MENUIMAGE_CALLBACK = -2;

struct ImageMapping {
    uint32_t id;
    int32_t image;
};

struct MenuImageInfo {
    uint32_t flags = 0;  // 1: use the mask bitmap, 2: use the mask colour, 4: the menu drops the bitmaps after use
    plat::draw::Bitmap image;
    plat::draw::Bitmap mask;
    plat::draw::COLORREF maskColor = 0;
};

class IEnhancedMenuCallback {
public:
    virtual ~IEnhancedMenuCallback() = default;
    virtual bool GetItemImage(uint32_t key, const plat::draw::Size* size, MenuImageInfo* info) = 0;
    // May rewrite the text in the buffer (which holds the record's text).
    virtual void GetItemText(uint32_t key, char* buffer, int size) = 0;
};

// The class library's menu: a handle that the object destroys with itself.
class CMenu {
public:
    CMenu() = default;
    virtual ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;
    bool LoadMenu(plat::win::HINSTANCE module, const plat::win::ResourceName& id);
    bool Attach(HMENU menu);
    HMENU Detach();
    HMENU GetSafeHmenu() const { return m_hMenu; }

protected:
    HMENU m_hMenu = 0;
};

class CEnhancedMenuImpl;

class CEnhancedMenu : public CMenu {
public:
    explicit CEnhancedMenu(const plat::draw::Size& imageSize);
    ~CEnhancedMenu() override;

    void SetCallback(IEnhancedMenuCallback* callback);
    bool SetDefaultImageMapping(int image);
    int AddImage(const plat::draw::Bitmap& image, const plat::draw::Bitmap& mask);
    int AddImage(const plat::draw::Bitmap& image, plat::draw::COLORREF maskColor);
    int AddImage(const plat::draw::Bitmap& icon);
    int AddImage(uint32_t bitmapId, plat::win::HINSTANCE instance);
    bool AddToolbarImage(uint32_t toolbarId, plat::win::HINSTANCE instance);
    void MapImage(uint32_t id, int image);
    void MapImages(const ImageMapping* list, int count);
    int GetImageMapping(uint32_t id) const;
    void Clear();
    void TransformMenuItem(HMENU menu, uint32_t item, int byPosition);
    void TransformMenu(HMENU menu, bool unused = false);
    void Transform();
    void TransformMenuBar();
    int GetMenuStringA(HMENU menu, uint32_t item, std::string* out, uint32_t flags) const;
    bool SetMenuString(HMENU menu, uint32_t item, const char* text, uint32_t flags);
    virtual void DrawItem(plat::win::DRAWITEMSTRUCT* draw);
    virtual void MeasureItem(plat::win::MEASUREITEMSTRUCT* measure);
    long HandleMenuChar(uint32_t character, uint32_t flags, HMENU menu);
    void Relay(plat::win::Wnd* window, uint32_t message, plat::win::WPARAM wp, plat::win::LPARAM lp);
    uint32_t TrackPopup(HWND owner, const plat::draw::Point* position);

    // For tests and hosts: the tool tip that Relay keeps (null until made).
    plat::win::HWND ToolTipWindow() const;
    int ToolTipItem() const;

private:
    CEnhancedMenuImpl* GetImpl() const { return impl_.get(); }
    static bool IsSubMenu(HMENU parent, HMENU candidate);
    bool Ours(HMENU menu) const { return menu == m_hMenu || IsSubMenu(m_hMenu, menu); }
    std::unique_ptr<CEnhancedMenuImpl> impl_;
};

// A window that owns an enhanced menu: it forwards WM_MEASUREITEM and
// WM_DRAWITEM to the menu, as the host's frame window does.
class CMenuOwnerWnd : public plat::win::Wnd {
public:
    explicit CMenuOwnerWnd(CEnhancedMenu* menu = nullptr) : menu_(menu) {}
    void SetMenu(CEnhancedMenu* menu) { menu_ = menu; }
    plat::win::LRESULT WindowProc(uint32_t msg, plat::win::WPARAM wp, plat::win::LPARAM lp) override;

private:
    CEnhancedMenu* menu_;
};

}  // namespace winaids
